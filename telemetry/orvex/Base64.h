#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvex::Base64 {

// Standard Base64 (RFC 4648 alphabet) with padding, no line breaks.
std::string encode(const std::uint8_t* data, std::size_t size);

// Strict decoding of padded standard Base64: absent for any other character, a length that
// is not a multiple of four, or padding anywhere but at the end.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace Orvex::Base64
