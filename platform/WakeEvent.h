#pragma once

#include <atomic>
#include <cstdint>

// A wake-up one thread waits for and others give, without a lock, so that a real-time thread
// can give it: a counter that every `notify` advances, and a futex wait on it. The waiter
// notes `current()`, checks its condition, and waits only if nothing was notified since:
//
//     const auto seen = event.current();
//     if (!ready()) event.wait(seen, 0.05);
//
// `notify` is real-time safe: it never blocks or allocates and makes a system call only while
// a thread waits. Any number of notifiers; waits may come from any thread.
class WakeEvent {
public:
    std::uint32_t current() const { return sequence_.load(std::memory_order_seq_cst); }

    void notify();

    // Returns once `notify` was called after `current()` gave `seen`, or after timeoutSeconds
    // (a safety net: a missed condition change costs at most that), or spuriously.
    void wait(std::uint32_t seen, double timeoutSeconds);

private:
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<std::uint32_t> waiters_{0};
};
