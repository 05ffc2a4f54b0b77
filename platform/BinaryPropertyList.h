#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Binary property lists ("bplist00"): a tree of dictionaries, arrays, booleans, integers,
// reals, strings and data, written and read as bytes. Records that store themselves as
// property lists build a `Value` tree and read one back with the typed accessors below,
// which report every mismatch as `Failure`.
//
// Reals are stored so that every 64-bit float reads back bit for bit (NaN payloads and
// negative zero included); integers are signed 64-bit. Plain values: any thread may use
// its own trees.
namespace BinaryPropertyList {

class Failure : public std::runtime_error {
public:
    enum class Case {
        invalidData,  // the bytes are not a binary property list, or a tree cannot be written
        missingKey,   // a required dictionary key is absent
        wrongType,    // a node has another type than the reader asked for
        unknownCase,  // a text names no known case of an enumeration
    };
    Failure(Case c, const std::string& message) : std::runtime_error(message), failureCase(c) {}
    Case failureCase;
};

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::vector<std::pair<std::string, Value>>;  // keys in writing order
using Data = std::vector<std::uint8_t>;

struct Value {
    std::variant<bool, std::int64_t, double, std::string, Data, Array, Dictionary> content;

    Value() : content(false) {}
    Value(bool b) : content(b) {}
    Value(std::int64_t i) : content(i) {}
    Value(double d) : content(d) {}
    Value(std::string s) : content(std::move(s)) {}
    Value(const char* s) : content(std::string(s)) {}
    Value(Data d) : content(std::move(d)) {}
    Value(Array a) : content(std::move(a)) {}
    Value(Dictionary d) : content(std::move(d)) {}

    // Typed readers; each throws Failure(wrongType) naming `what` when the node has another
    // type. `real` also accepts an integer node.
    std::int64_t integer(std::string_view what = "value") const;
    double real(std::string_view what = "value") const;
    bool boolean(std::string_view what = "value") const;
    const std::string& string(std::string_view what = "value") const;
    const Data& data(std::string_view what = "value") const;
    const Array& array(std::string_view what = "value") const;
    const Dictionary& dictionary(std::string_view what = "value") const;

    // The member `key` of this dictionary node, or nullptr when absent; Failure(wrongType)
    // when this node is not a dictionary.
    const Value* member(std::string_view key) const;
    // The member `key`; Failure(missingKey) when absent.
    const Value& required(std::string_view key) const;

    bool operator==(const Value&) const = default;
};

// The bytes of `root` as a binary property list. Throws Failure(invalidData) for a string or
// key holding a NUL character, or a list too large for the format.
std::string encode(const Value& root);

// The tree stored in `bytes`. Throws Failure(invalidData) when they are not a well-formed
// binary property list, hold a node type outside `Value` (dates, UIDs) or a string or key
// with a NUL character.
Value decode(std::string_view bytes);

}  // namespace BinaryPropertyList
