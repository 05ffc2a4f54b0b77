#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The gzip writer of envelopes: one RFC 1952 member around zlib's raw deflate stream.
namespace Orvex::Gzip {

// Header 1F 8B 08 00 00 00 00 00 00 FF, the raw deflate stream of `data`, then CRC-32 and the
// length modulo 2^32, both little-endian. Throws OrvexError "compression stream failed to
// initialize" or "compression stream failed".
std::vector<std::uint8_t> compress(std::string_view data);

// CRC-32 of ISO 3309 / RFC 1952 (reflected 0xEDB88320, initial and final complement), from a
// 256-entry table built once.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);
std::uint32_t crc32(std::string_view data);

}  // namespace Orvex::Gzip
