#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The hashes of the library, computed locally: XXH64 (seed 0) for distinct-count sketches and
// salted subject hashes, FNV-1a 32 for placing subjects into experiment variants.
namespace Orvex::Hash {

// XXH64 with seed 0 over the bytes unchanged (words read little-endian).
std::uint64_t xxHash64(const std::uint8_t* data, std::size_t size);
std::uint64_t xxHash64(std::string_view bytes);

// XXH64 of the UTF-8 bytes of salt, U+0000 and the subject id, as 16 lower-case hexadecimal
// digits (zero-padded). Stands in for a user identifier wherever one is sent.
std::string subjectHash(std::string_view salt, std::string_view subjectId);

// 32-bit FNV-1a over the UTF-8 bytes of the text; the empty text gives 2166136261.
std::uint32_t fnv1a32(std::string_view text);

}  // namespace Orvex::Hash
