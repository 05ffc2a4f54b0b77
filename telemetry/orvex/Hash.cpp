/*
 * Computes XXH64 and 32-bit FNV-1a, and builds the salted subject hash on top of the former. Words
 * are assembled byte by byte, so the results do not depend on the host's byte order. Arithmetic is
 * unsigned and wraps, which both algorithms rely on.
 */
#include "orvex/Hash.h"

#include <bit>

namespace Orvex::Hash {

namespace {

constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t prime5 = 0x27D4EB2F165667C5ULL;

// Little-endian reads at `offset`; the caller guarantees the whole word lies inside the data.
std::uint64_t read64(const std::uint8_t* data, std::size_t offset) {
    std::uint64_t v = 0;
    // Starts at the highest byte, so the byte at `offset` ends up lowest: 01 followed by seven
    // zeros reads as 1.
    for (int i = 7; i >= 0; --i) v = (v << 8) | data[offset + static_cast<std::size_t>(i)];
    return v;
}

std::uint32_t read32(const std::uint8_t* data, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data[offset + static_cast<std::size_t>(i)];
    return v;
}

std::uint64_t round(std::uint64_t accumulator, std::uint64_t input) {
    accumulator += input * prime2;
    accumulator = std::rotl(accumulator, 31);
    return accumulator * prime1;
}

std::uint64_t mergeRound(std::uint64_t accumulator, std::uint64_t value) {
    accumulator ^= round(0, value);
    return accumulator * prime1 + prime4;
}

}  // namespace

// Whole 32-byte stripes go through four lanes, then the tail is taken in words of 8, at most one
// of 4, and single bytes. A 45-byte input is consumed as 32 + 8 + 4 + 1. The constants, rotations
// and order must stay exactly as they are, or hashes no longer agree with other XXH64
// implementations.
std::uint64_t xxHash64(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t seed = 0;
    std::size_t offset = 0;
    std::uint64_t h;
    if (size >= 32) {
        std::uint64_t v1 = seed + prime1 + prime2;
        std::uint64_t v2 = seed + prime2;
        std::uint64_t v3 = seed;
        std::uint64_t v4 = seed - prime1;
        while (offset + 32 <= size) {
            v1 = round(v1, read64(data, offset));
            v2 = round(v2, read64(data, offset + 8));
            v3 = round(v3, read64(data, offset + 16));
            v4 = round(v4, read64(data, offset + 24));
            offset += 32;
        }
        h = std::rotl(v1, 1) + std::rotl(v2, 7) + std::rotl(v3, 12) + std::rotl(v4, 18);
        h = mergeRound(h, v1);
        h = mergeRound(h, v2);
        h = mergeRound(h, v3);
        h = mergeRound(h, v4);
    } else {
        // Short inputs skip the lanes and start from a constant; empty input goes straight on to
        // the final mixing.
        h = seed + prime5;
    }
    h += static_cast<std::uint64_t>(size);
    while (offset + 8 <= size) {
        h ^= round(0, read64(data, offset));
        h = std::rotl(h, 27) * prime1 + prime4;
        offset += 8;
    }
    if (offset + 4 <= size) {
        h ^= static_cast<std::uint64_t>(read32(data, offset)) * prime1;
        h = std::rotl(h, 23) * prime2 + prime3;
        offset += 4;
    }
    while (offset < size) {
        h ^= static_cast<std::uint64_t>(data[offset]) * prime5;
        h = std::rotl(h, 11) * prime1;
        ++offset;
    }
    // The final shifts and multiplications spread every input bit over the whole word, so that its
    // high bits can be used as well as its low ones.
    h ^= h >> 33;
    h *= prime2;
    h ^= h >> 29;
    h *= prime3;
    h ^= h >> 32;
    return h;
}

std::uint64_t xxHash64(std::string_view bytes) {
    return xxHash64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string subjectHash(std::string_view salt, std::string_view subjectId) {
    std::string input;
    input.reserve(salt.size() + 1 + subjectId.size());
    input.append(salt);
    // The separator keeps the boundary visible: "ab" with "c" and "a" with "bc" would otherwise
    // hash the same bytes.
    input.push_back('\0');
    input.append(subjectId);
    std::uint64_t h = xxHash64(input);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the right with the lowest four bits first, so 0x1F becomes fourteen zeros
    // followed by "1f".
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 0xF];
    return out;
}

std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t h = 2166136261u;
    // Reading as unsigned char keeps bytes from 0x80 up from being sign-extended before the XOR.
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

}  // namespace Orvex::Hash
