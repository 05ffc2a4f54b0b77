#pragma once

#include "orvex/Clock.h"
#include "orvex/OrvexError.h"
#include "orvex/SyncTransport.h"
#include "orvex/Task.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Orvex {

// A race between one piece of work and a deadline: the first to finish wins and the caller
// resumes exactly once with its result. The loser is cancelled through the race's flag.
template <typename T>
class Race {
public:
    // Delivers a value or an error; does nothing once the race has finished.
    void finish(std::optional<T> value, std::exception_ptr error) {
        {
            std::lock_guard guard(lock_);
            if (finished_) return;
            finished_ = true;
            value_ = std::move(value);
            error_ = error;
        }
        cancel->store(true);
        done_.notify_all();
    }

    // Waits until something finished, at most until `timeout`, then finishes with "sync timed
    // out" when nothing did; returns the winner's result or throws its error.
    T await(std::chrono::milliseconds timeout) {
        {
            std::unique_lock guard(lock_);
            done_.wait_for(guard, timeout, [&] { return finished_; });
        }
        finish(std::nullopt, std::make_exception_ptr(OrvexError("sync timed out")));
        std::lock_guard guard(lock_);
        if (error_) std::rethrow_exception(error_);
        return std::move(*value_);
    }

    const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);

private:
    std::mutex lock_;
    std::condition_variable done_;
    bool finished_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
};

// Runs `work` on its own thread and returns its result, unless the monotonic `deadlineMs`
// passes first: then throws "sync timed out" and cancels the work through its flag.
template <typename T>
T withDeadline(double deadlineMs, const Clock& clock, std::function<T(const CancelFlag&)> work) {
    auto race = std::make_shared<Race<T>>();
    const double remaining = std::max(0.0, deadlineMs - clock.monotonicMs());
    Task::detached([race, work = std::move(work)] {
        try {
            race->finish(work(race->cancel), nullptr);
        } catch (...) {
            race->finish(std::nullopt, std::current_exception());
        }
    });
    return race->await(std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(remaining))));
}

}  // namespace Orvex
