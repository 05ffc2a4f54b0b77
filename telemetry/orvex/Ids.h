#pragma once

#include "orvex/RandomSource.h"

#include <cstdint>
#include <string>
#include <string_view>

// Identifiers of a client instance and session.
namespace Orvex::Ids {

// Crockford's Base32 alphabet: digits, then upper-case letters without I, L, O and U.
inline constexpr std::string_view encoding = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// A 26-character identifier: ten characters of the low 50 bits of `nowMs` (most significant
// first), then 80 random bits from `random` (two fresh 64-bit words). No monotonic rule.
std::string ulid(std::int64_t nowMs, RandomSource& random);
std::string ulid(std::int64_t nowMs);  // with the system random source

}  // namespace Orvex::Ids
