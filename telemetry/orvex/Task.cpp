/*
 * Runs a function on a detached thread and lets callers wait for its end. The handle and the
 * thread share one State, so the thread can still finish after the handle is dropped.
 */
#include "orvex/Task.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Orvex {

struct Task::State {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};

Task::Task() : state_(std::make_shared<State>()) { state_->done = true; }

Task Task::detached(std::function<void()> body) {
    Task task;
    // A default Task counts as done, so a fresh State is needed for waiters to block.
    task.state_ = std::make_shared<State>();
    std::thread([state = task.state_, body = std::move(body)]() mutable {
        try {
            body();
        } catch (...) {
            // Background work reports through its own counters; nothing may escape a thread.
        }
        body = nullptr;  // release captured objects before waiters resume
        {
            std::lock_guard guard(state->lock);
            state->done = true;
        }
        state->finished.notify_all();
    }).detach();
    return task;
}

void Task::wait() const {
    std::unique_lock guard(state_->lock);
    state_->finished.wait(guard, [&] { return state_->done; });
}

bool Task::waitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    // False means the time ran out; the body is not cancelled and keeps running.
    return state_->finished.wait_for(guard, timeout, [&] { return state_->done; });
}

bool Task::isDone() const {
    std::lock_guard guard(state_->lock);
    return state_->done;
}

}  // namespace Orvex
