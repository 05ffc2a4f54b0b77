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
#include <vector>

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
// not decode as T. Numbers are read strictly: an integer field takes only a whole number
// within its type's range (2147483648 does not read as a 32-bit integer, 1.5 not as any
// integer, 124.0 reads as 124), a floating-point field takes any finite number that fits its
// width, and neither takes a boolean; a boolean field takes only true or false. Arrays of
// such values are read element by element under the same rules.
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
// 124.0 becomes 124; -0.0 is written as -0.0, so that every double reads back as itself. Text is always written as valid UTF-8, keys included: bytes that are not
// (a JACK port or file name is any bytes) are written as `validUtf8` gives them, since no
// reader takes a document holding one. Throws `notFinite` for a NaN or infinite number.
std::string write(const Json& value, WriteOptions options = {});

// Appends `text` to `out` as a JSON string, quoted and escaped as `write` writes text (valid
// UTF-8 whatever bytes it holds), for writers of other value trees.
void appendString(std::string& out, std::string_view text);

// `text` with each ill-formed UTF-8 sequence (the longest start of a well-formed one, else a
// single byte) replaced by U+FFFD; valid UTF-8 comes back unchanged. A record that keeps a
// name made of such bytes keeps it in this form, so it stays equal to itself once written and
// read back.
std::string validUtf8(std::string_view text);

// Arrays and objects nested deeper than this are refused by `parse`: copying, comparing and
// writing a value recurse once per level, and a hand-made record nested without end would
// otherwise overflow the stack of whoever copies it. No record of this program comes near it.
inline constexpr int maxDepth = 512;

// Parses JSON text, which must be one JSON value and nothing but white space after it; throws
// `invalidJson` with the parser's message, also for text that is not UTF-8, for a NUL byte
// anywhere (JSON text never holds one) and for nesting deeper than `maxDepth`.
Json parse(std::string_view text);

// ---- implementation of the templates ----

[[noreturn]] void throwWrongType(std::string_view key, const char* what);
[[noreturn]] void throwMissing(std::string_view key);

bool decodeBool(const Json& value, std::string_view key);
std::int64_t decodeSigned(const Json& value, std::string_view key, std::int64_t lowest, std::int64_t highest);
std::uint64_t decodeUnsigned(const Json& value, std::string_view key, std::uint64_t highest);
double decodeNumber(const Json& value, std::string_view key, double magnitudeLimit);

template <typename T>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <typename T>
T decodeAs(const Json& value, std::string_view key) {
    if constexpr (std::is_same_v<T, bool>) {
        return decodeBool(value, key);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        using Limits = std::numeric_limits<T>;
        return static_cast<T>(decodeSigned(value, key, Limits::lowest(), Limits::max()));
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(decodeUnsigned(value, key, std::numeric_limits<T>::max()));
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) <= sizeof(double));
        // The magnitude from which a number no longer rounds to a finite T: half a unit in
        // the last place above the largest float.
        constexpr double limit = std::is_same_v<T, float> ? 0x1.ffffffp127 : std::numeric_limits<double>::infinity();
        return static_cast<T>(decodeNumber(value, key, limit));
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array()) throwWrongType(key, "expected an array");
        T elements;
        elements.reserve(value.size());
        for (const Json& element : value) elements.push_back(decodeAs<typename T::value_type>(element, key));
        return elements;
    } else {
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
