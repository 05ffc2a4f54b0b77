/*
 * Turns each value into a salted hash, whose top bits choose a register and whose remaining bits
 * give a rank; a register keeps the highest rank it has seen. Repeated values therefore change no
 * register, and sketches can be merged register by register.
 */
#include "orvex/HyperLogLog.h"

#include "orvex/Base64.h"
#include "orvex/Hash.h"
#include "orvex/OrvexError.h"

#include <bit>

namespace Orvex {

void HyperLogLog::add(std::string_view value) {
    if (value.empty()) return;
    std::string input;
    input.reserve(privacySalt.size() + 1 + value.size());
    input.append(privacySalt);
    input.push_back('\0');
    input.append(value);
    const std::uint64_t h = Hash::xxHash64(input);
    // The top 9 of the 64 bits give an index from 0 to 511.
    const std::size_t index = static_cast<std::size_t>(h >> 55);
    const std::uint64_t rest = h & ((std::uint64_t{1} << 55) - 1);
    // Leading zeros of the 55 remaining bits, plus one; 56 when they are all zero.
    const auto rank = static_cast<std::uint8_t>(rest == 0 ? 56 : std::countl_zero(rest) - 9 + 1);
    if (registers[index] < rank) registers[index] = rank;
    dirty = true;
}

// Both checks come before the first write, so a rejected body leaves the sketch untouched. Merging
// is meaningful only between sketches with the same salt, as another salt sends the same value to
// other registers.
void HyperLogLog::merge(const HllBody& body) {
    if (body.precision != precision) throw OrvexError("distinct merge requires precision 9");
    const auto decoded = Base64::decode(body.registers);
    if (!decoded || decoded->size() != registerCount) throw OrvexError("distinct merge requires 512 registers");
    for (std::size_t i = 0; i < registerCount; ++i) {
        if ((*decoded)[i] > registers[i]) {
            registers[i] = (*decoded)[i];
            dirty = true;
        }
    }
}

HllBody HyperLogLog::body() const { return HllBody{precision, Base64::encode(registers.data(), registers.size())}; }

void HyperLogLog::reset() {
    registers.fill(0);
    dirty = false;
}

}  // namespace Orvex
