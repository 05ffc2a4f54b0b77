#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Orvex::Utf8 {

// The Unicode scalar starting at `index` of `text`; advances `index` past it. An ill-formed
// sequence yields U+FFFD and advances by one byte, so every text decodes to some scalars.
char32_t next(std::string_view text, std::size_t& index);

// Appends the UTF-8 form of one scalar.
void append(std::string& out, char32_t scalar);

// Length of the text in UTF-16 code units (ill-formed bytes count as one unit each).
std::size_t utf16Length(std::string_view text);

// Whether the text is well-formed UTF-8.
bool isValid(std::string_view text);

// Number of Unicode scalars in the text.
std::size_t scalarCount(std::string_view text);

}  // namespace Orvex::Utf8
