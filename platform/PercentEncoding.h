#pragma once

#include <string>
#include <string_view>

// Percent-encoding of text for URLs and URL-like fields. Each caller states which bytes its
// format keeps as they are; every other byte becomes "%XX" with upper-case hex digits.
namespace PercentEncoding {

// Whether a URL path keeps `byte` as it is: letters, digits, the unreserved "-._~", the
// sub-delimiters "!$&'()*+,;=", ":", "@" and "/". Space, "%", "?", "#", control bytes and
// every byte of a non-ASCII character are encoded. File URLs and the trash's information
// entries (which the freedesktop.org trash writes "escaped as in URLs") use this rule.
bool keptInPath(unsigned char byte);

// `text` with every byte for which `kept` is false written as "%XX".
std::string encoded(std::string_view text, bool (*kept)(unsigned char));

// `text` as a URL path: `encoded(text, keptInPath)`.
std::string encodePath(std::string_view text);

// Replaces each %XX (either case) by its byte; a "%" not followed by two hex digits is kept
// literally.
std::string decode(std::string_view text);

}  // namespace PercentEncoding
