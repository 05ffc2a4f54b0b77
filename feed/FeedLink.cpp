/*
 * Keeps one feed connection going: the constructor tries to connect, then a timer thread posts a
 * further attempt to the main thread at each interval. An attempt made while a client is held
 * opens no second one. When a client reports its end, that news is posted as well; the client is
 * then dropped and the status set, so a later tick can connect anew.
 */
#include "feed/FeedLink.h"

#include "feed/Precondition.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// The link's state, touched only on the main thread. Jobs queued for the main thread hold it
// weakly, so one that runs after the link is gone does nothing.
struct FeedLink::Core : std::enable_shared_from_this<FeedLink::Core> {
    std::string socketPath;
    MainThreadExecutor mainThread;
    StatusObserver onStatusChange;
    Status status;
    std::shared_ptr<FeedClient> client;

    void setStatus(Status value) {
        if (value == status) return;
        status = std::move(value);
        if (onStatusChange) onStatusChange(status);
    }

    void connect() {
        if (client) {
            // After a version failure this is the way back to Connected: a tick finds that the new
            // client holds a show or a state.
            if (client->show() || client->state()) setStatus(Status{Status::Connected{}});
            return;
        }
        std::weak_ptr<Core> weak = weak_from_this();
        MainThreadExecutor post = mainThread;
        try {
            // The callback carries its own copy of the executor, so it can post without touching
            // the core outside the main thread.
            client = std::make_shared<FeedClient>(socketPath, [weak, post](const std::optional<FeedClient::Failure>& failure) {
                post([weak, failure] {
                    if (auto core = weak.lock()) core->closed(failure);
                });
            });
        } catch (const std::exception&) {
            return;  // no engine or no feed socket yet: try again on the next tick
        }
        // After UnsupportedVersion the status stays, since an open socket does not yet prove that
        // the engine's version fits.
        if (std::holds_alternative<Status::Waiting>(status.value)) setStatus(Status{Status::Connected{}});
    }

    void closed(const std::optional<FeedClient::Failure>& failure) {
        // The client goes before the status changes, so an observer that asks for it finds none.
        client.reset();
        if (failure)
            setStatus(Status{Status::UnsupportedVersion{failure->version}});
        else
            setStatus(Status{Status::Waiting{}});
    }
};

FeedLink::FeedLink(std::string socketPath, double reconnectInterval, MainThreadExecutor mainThread,
                   StatusObserver onStatusChange)
    : core_(std::make_shared<Core>()) {
    precondition(reconnectInterval > 0, "a feed link reconnects after a positive interval");
    core_->socketPath = std::move(socketPath);
    core_->mainThread = std::move(mainThread);
    core_->onStatusChange = std::move(onStatusChange);
    core_->connect();

    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(reconnectInterval));
    timer_ = std::jthread([weak = std::weak_ptr<Core>(core_), post = core_->mainThread, interval](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        auto next = std::chrono::steady_clock::now() + interval;
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate is always false, so a spurious wake-up goes on waiting; only the
            // deadline or a stop request ends the wait.
            wake.wait_until(lock, stop, next, [] { return false; });
            if (stop.stop_requested()) return;
            // Counted from the last deadline, not from now, so delays don't add up: an interval of
            // 2 s aims at 2, 4 and 6 s after the start.
            next += interval;
            post([weak] {
                if (auto core = weak.lock()) core->connect();
            });
        }
    });
}

FeedLink::~FeedLink() {
    timer_.request_stop();
    if (timer_.joinable()) timer_.join();
}

const FeedLink::Status& FeedLink::status() const { return core_->status; }

std::shared_ptr<FeedClient> FeedLink::client() const { return core_->client; }

const std::string& FeedLink::socketPath() const { return core_->socketPath; }
