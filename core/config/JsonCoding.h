#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The project's JSON value: keys keep the order in which the encoder wrote them, so a value
// written by `to_json` comes out in field order unless the writer is asked to sort.
using Json = nlohmann::ordered_json;

// The coding conventions shared by every record, message and file:
// - keys are the field names; absent optionals are left out, and null reads as absent;
// - an enumeration case with payload is an object whose only key is the case name, with
//   labeled values under their labels and unlabeled ones under "_0", "_1", …;
// - a case without payload is an empty object ({"hello":{}}).
namespace JsonCoding {

// Thrown by every decoding helper and by `parse`/`write`.
class Failure : public std::runtime_error {
public:
    enum class Case { invalidJson, missingKey, wrongType, unknownCase, notFinite };
    Failure(Case c, const std::string& message) : std::runtime_error(message), failureCase(c) {}
    Case failureCase;
};

// {"name":{}}
Json caseObject(std::string_view name);
// {"name": payload}
Json caseObject(std::string_view name, Json payload);
// {"_0": a, "_1": b, …} for a case's unlabeled values.
Json unlabeled(std::initializer_list<Json> values);

// The case name and payload of a case object; throws `wrongType` unless `value` is an object
// with exactly one key.
std::pair<std::string, const Json&> singleCase(const Json& value);

// The member `key` of object `object`, or nullptr when it is missing or null. Throws
// `wrongType` when `object` is not an object.
const Json* member(const Json& object, std::string_view key);

// Required member decoded as T: `missingKey` when absent or null, `wrongType` when it does
// not decode as T.
template <typename T>
T required(const Json& object, std::string_view key);

// Optional member decoded as T: nullopt when absent or null, `wrongType` when it is present
// but does not decode as T.
template <typename T>
std::optional<T> optional(const Json& object, std::string_view key);

// Writes `key` only when `value` holds something.
template <typename T>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value) object[std::string(key)] = *value;
}

struct WriteOptions {
    bool pretty = false;      // one member per line, two-space indent, "key" : value
    bool sortedKeys = false;  // keys in ascending code-point order at every level
};

// JSON text of `value`. Slashes are never escaped, non-ASCII text is written as UTF-8, and a
// double with an integral value (below 2^53 in magnitude) is written without a fraction, so
// 124.0 becomes 124. Throws `notFinite` for a NaN or infinite number.
std::string write(const Json& value, WriteOptions options = {});

// Parses JSON text; throws `invalidJson` with the parser's message.
Json parse(std::string_view text);

// ---- implementation of the templates ----

[[noreturn]] void throwWrongType(std::string_view key, const char* what);
[[noreturn]] void throwMissing(std::string_view key);

// Numbers decode only into numbers, and into an integer type only when the value is a
// whole number within its range: the JSON library would otherwise truncate 2.5 to 2, read
// true as 1, and convert 1e300 with undefined behaviour.
template <typename T>
void checkNumber(const Json& value, std::string_view key) {
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        if (!value.is_number()) throwWrongType(key, "not a number");
        if constexpr (std::is_integral_v<T>) {
            bool fits = false;
            if (value.is_number_unsigned()) {
                fits = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
            } else if (value.is_number_integer()) {
                const auto v = value.get<std::int64_t>();
                fits = v >= 0 ? static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                              : std::is_signed_v<T> && v >= static_cast<std::int64_t>(std::numeric_limits<T>::min());
            } else {
                // A whole float (2.0) is accepted when it converts exactly.
                const double v = value.get<double>();
                fits = std::isfinite(v) && std::trunc(v) == v && v >= static_cast<double>(std::numeric_limits<T>::min()) &&
                       v < std::ldexp(1.0, std::numeric_limits<T>::digits);
            }
            if (!fits) throwWrongType(key, "not a whole number in range");
        }
    }
}

template <typename T>
T decodeAs(const Json& value, std::string_view key) {
    checkNumber<T>(value, key);
    try {
        return value.get<T>();
    } catch (const Failure&) {
        throw;
    } catch (const nlohmann::json::exception& e) {
        throwWrongType(key, e.what());
    } catch (const std::invalid_argument& e) {
        throwWrongType(key, e.what());
    }
}

template <typename T>
T required(const Json& object, std::string_view key) {
    const Json* found = member(object, key);
    if (!found) throwMissing(key);
    return decodeAs<T>(*found, key);
}

template <typename T>
std::optional<T> optional(const Json& object, std::string_view key) {
    const Json* found = member(object, key);
    if (!found) return std::nullopt;
    return decodeAs<T>(*found, key);
}

}  // namespace JsonCoding
