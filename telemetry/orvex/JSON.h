#pragma once

#include "orvex/JSONValue.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The library's JSON writer and reader. Everything the library sends or stores is written
// here: compact, object keys in ascending order, integers without a fraction. Measuring and
// writing use the same code, so a byte count is always the exact length of the text.
namespace Orvex::JSON {

// Appends the compact JSON text of `value` to `out`.
void write(const JSONValue& value, std::string& out);

// The compact JSON text of `value`.
std::string encode(const JSONValue& value);

// Appends a quoted JSON string: \b \t \n \f \r \" \\ escaped, other scalars below U+0020 as
// \u00xx, everything else as UTF-8 unchanged (ill-formed bytes become U+FFFD).
void writeString(std::string_view text, std::string& out);

// The JSON text of a finite double: a whole number below 9.2e18 in magnitude as a decimal
// integer (−0 as 0); anything else as the shortest text that reads back as the same double
// (for example 0.5, 1e-05, 1e+20). A non-finite number, which the library never stores but
// an event attribute or an overflowing sum may carry, is written as null.
std::string number(double x);

// The length in UTF-8 bytes of the JSON text of `value`.
std::size_t byteCount(const JSONValue& value);

// The parser's output as a JSONValue: null, Booleans, numbers (as doubles), texts, arrays
// and objects, recursively.
JSONValue convert(const nlohmann::json& parsed);

// Parses JSON text (a bare scalar at the top level is accepted) and converts it. Absent for
// text that does not parse (a NUL byte anywhere included), and for nesting deeper than 512
// levels, which no well-formed input of the library comes near.
std::optional<JSONValue> parse(std::string_view text);

}  // namespace Orvex::JSON
