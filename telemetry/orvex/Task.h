#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace Orvex {

// A handle on one piece of background work that returns nothing and never fails. Copies share
// the same work. A default-constructed task is already finished.
class Task {
public:
    Task();

    // Runs `body` on a new detached thread; exceptions escaping it are swallowed.
    static Task detached(std::function<void()> body);

    // Blocks until the work has finished.
    void wait() const;
    // Blocks at most `timeout`; true when the work has finished.
    bool waitFor(std::chrono::milliseconds timeout) const;
    bool isDone() const;

    // Whether two handles refer to the same work.
    bool sameAs(const Task& other) const { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace Orvex
