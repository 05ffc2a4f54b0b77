#include "orvex/Ids.h"

namespace Orvex::Ids {

std::string ulid(std::int64_t nowMs, RandomSource& random) {
    std::string out(26, '0');
    std::uint64_t time = static_cast<std::uint64_t>(nowMs);
    for (int i = 9; i >= 0; --i, time >>= 5) out[static_cast<std::size_t>(i)] = encoding[time & 31];
    // 80 random bits: all 64 of the first word and the low 16 of the second.
    std::uint64_t high = random.next64();
    std::uint64_t low = random.next64() & 0xFFFF;
    for (int i = 25; i >= 10; --i) {
        out[static_cast<std::size_t>(i)] = encoding[low & 31];
        low = (low >> 5) | ((high & 31) << 11);
        high >>= 5;
    }
    return out;
}

std::string ulid(std::int64_t nowMs) { return ulid(nowMs, *RandomSource::system()); }

}  // namespace Orvex::Ids
