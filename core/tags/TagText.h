#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Small text rules shared by tag reading and tag interpretation. All of them are independent
// of the process locale.
namespace TagText {

// `text` without white space and line breaks at either end: the characters of the Unicode
// categories Zs, Zl and Zp, the tab, U+000A to U+000D and U+0085. `text` is UTF-8.
std::string_view trimmed(std::string_view text);

// `text` without spaces and tabs at either end; line breaks stay.
std::string_view trimmedSpacesAndTabs(std::string_view text);

// The whole text as a decimal integer: an optional "+" or "-", then one or more digits 0-9 and
// nothing else. Nothing when the text has any other form or the number does not fit 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// The whole text as one floating-point number in C notation (decimal with optional exponent,
// hexadecimal forms, "inf", "infinity", "nan"). Nothing when the text is empty, begins with
// white space or has anything after the number. Magnitudes beyond the double range read as
// infinity.
std::optional<double> cNumber(std::string_view text);

}  // namespace TagText
