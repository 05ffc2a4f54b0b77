/*
 * Fills buffers from the kernel's getrandom, asking again until the whole count has arrived; the
 * 32-bit number is drawn through the same loop.
 */
#include "platform/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace SystemRandom {

void fill(void* bytes, std::size_t count) {
    auto* at = static_cast<unsigned char*>(bytes);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t n = ::getrandom(at + filled, count - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "reading the system random source");
        }
        // A call may deliver fewer bytes than asked for, so the next one continues after them.
        filled += static_cast<std::size_t>(n);
    }
}

std::uint32_t uint32() {
    std::uint32_t value = 0;
    fill(&value, sizeof value);
    return value;
}

}  // namespace SystemRandom
