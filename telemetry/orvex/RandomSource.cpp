#include "orvex/RandomSource.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace Orvex {

double RandomSource::unitClosed() {
    // 2^53 + 1 equally likely steps from 0 to 1 inclusive.
    constexpr std::uint64_t steps = (std::uint64_t{1} << 53) + 1;
    std::uint64_t draw = 0;
    // Rejection sampling keeps every step equally likely.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % steps);
    do {
        draw = next64();
    } while (draw >= limit);
    return static_cast<double>(draw % steps) / static_cast<double>(std::uint64_t{1} << 53);
}

namespace {

class SystemRandom final : public RandomSource {
public:
    std::uint64_t next64() override {
        std::uint64_t value = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(&value);
        std::size_t filled = 0;
        while (filled < sizeof value) {
            ssize_t n = getrandom(bytes + filled, sizeof value - filled, 0);
            if (n > 0) {
                filled += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                // getrandom cannot fail on a kernel that has it once the pool is ready; fall
                // back to the C++ device rather than hand out zeros.
                std::random_device device;
                return (static_cast<std::uint64_t>(device()) << 32) ^ device();
            }
        }
        return value;
    }
};

}  // namespace

std::shared_ptr<RandomSource> RandomSource::system() {
    // Never destroyed: background threads may still draw from it while the process exits.
    static const auto* source = new std::shared_ptr<RandomSource>(std::make_shared<SystemRandom>());
    return *source;
}

}  // namespace Orvex
