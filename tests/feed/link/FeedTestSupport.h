#pragma once

#include "fixtures/Waiting.h"
#include "feed/FeedMessage.h"
#include "feed/MessageSocket.h"
#include "feed/SocketListener.h"
#include "feed/SocketTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using Fixtures::secondsSince;

// Waits up to `seconds` for `condition`, polling every millisecond.
inline bool eventually(const std::function<bool()>& condition, double seconds = 5) {
    return Fixtures::waitFor(condition, seconds);
}

// The test thread as the application's main thread: jobs posted from any thread run when the
// test pumps the loop. The queue lives as long as any executor made from it, so a reader
// thread that reports after the test is over still has somewhere to post.
class MainLoop {
public:
    std::function<void(std::function<void()>)> executor() {
        return [queue = queue_](std::function<void()> job) {
            std::lock_guard lock(queue->mutex);
            queue->jobs.push_back(std::move(job));
            queue->wake.notify_one();
        };
    }

    // Runs posted jobs until `condition` holds (checked first and after each job); false when
    // `seconds` pass first.
    bool runUntil(const std::function<bool()>& condition, double seconds = 5) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        while (!condition()) {
            std::function<void()> job;
            {
                std::unique_lock lock(queue_->mutex);
                if (!queue_->wake.wait_until(lock, deadline, [&] { return !queue_->jobs.empty(); })) return false;
                job = std::move(queue_->jobs.front());
                queue_->jobs.pop_front();
            }
            job();
        }
        return true;
    }

    // Runs every job posted within `seconds`.
    void runFor(double seconds) { runUntil([] { return false; }, seconds); }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
    };
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

// An engine's feed socket, spoken frame by frame by the test.
class FakeFeed {
public:
    explicit FakeFeed(const std::string& path) : listener_(path) {}
    std::shared_ptr<MessageSocket> accept() { return listener_.accept(); }

private:
    SocketListener listener_;
};

inline FeedMessage helloMessage(std::int64_t version) { return {FeedMessage::Hello{version}}; }
