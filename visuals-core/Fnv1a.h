#pragma once

#include "config/Uuid.h"

#include <cstdint>

// The 64-bit FNV-1a hash of an identifier's 16 bytes in order (byte 0 is the first two hex
// digits of its text): start 0xcbf29ce484222325, then for each byte h = (h xor byte) ×
// 0x100000001b3 modulo 2^64. A track's sketch and its rule seed both come from it, so they
// must not change between releases; std::hash<Uuid> starts elsewhere and is no substitute.
inline std::uint64_t fnv1a(const Uuid& id) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : id.bytes) h = (h ^ byte) * 0x100000001b3ull;
    return h;
}
