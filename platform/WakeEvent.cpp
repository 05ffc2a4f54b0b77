#include "platform/WakeEvent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <ctime>

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex is one 32-bit word");

void WakeEvent::notify() {
    sequence_.fetch_add(1, std::memory_order_seq_cst);
    // Paired with wait(): either the waiter sees the new count, or this sees the waiter.
    if (waiters_.load(std::memory_order_seq_cst) > 0)
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&sequence_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void WakeEvent::wait(std::uint32_t seen, double timeoutSeconds) {
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    if (sequence_.load(std::memory_order_seq_cst) == seen) {
        const double whole = std::floor(timeoutSeconds);
        timespec timeout{static_cast<time_t>(whole), static_cast<long>((timeoutSeconds - whole) * 1e9)};
        // The kernel compares the word with `seen` before it sleeps, so a notify between the
        // check above and the sleep is never lost.
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&sequence_), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
    }
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
}
