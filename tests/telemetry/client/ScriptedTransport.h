#pragma once

#include "HttpTestServer.h"

#include "orvex/OrvexError.h"
#include "orvex/SyncTransport.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A transport the test scripts: records each envelope (gunzipped), can hold a post until the
// test releases it, and answers with queued results (default: ok with serverTime 1000).
class ScriptedTransport final : public Orvex::SyncTransport {
public:
    Orvex::SyncResult post(const std::vector<std::uint8_t>& body, const Orvex::CancelFlag& cancel) override {
        std::unique_lock guard(lock_);
        envelopes_.push_back(gunzip(std::string(body.begin(), body.end())));
        changed_.notify_all();
        changed_.wait(guard, [&] { return !holding_ || closed_ || cancel->load(); });
        if (closed_ || cancel->load()) throw Orvex::OrvexError("post cancelled");
        if (beforeAnswer) beforeAnswer();
        if (answers_.empty()) return {true, 200, std::string(R"({"ok":true,"serverTime":1000})")};
        auto answer = answers_.front();
        answers_.pop_front();
        if (answer.status == 0) throw Orvex::OrvexError("connection refused");
        return answer;
    }
    void close() override {
        std::lock_guard guard(lock_);
        closed_ = true;
        changed_.notify_all();
    }

    // Queues an answer; status 0 stands for a transport error.
    void answer(int status, const std::string& text) {
        std::lock_guard guard(lock_);
        answers_.push_back({status >= 200 && status <= 299, status, text});
    }
    void hold(bool on) {
        std::lock_guard guard(lock_);
        holding_ = on;
        changed_.notify_all();
    }
    bool waitForPosts(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(5), [&] { return envelopes_.size() >= count; });
    }
    std::vector<std::string> envelopes() {
        std::lock_guard guard(lock_);
        return envelopes_;
    }

    std::function<void()> beforeAnswer;  // runs inside post, before the answer is returned

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> envelopes_;
    std::deque<Orvex::SyncResult> answers_;
    bool holding_ = false;
    bool closed_ = false;
};
