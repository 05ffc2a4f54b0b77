#pragma once

#include <string>
#include <string_view>

namespace Digest {

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace Digest
