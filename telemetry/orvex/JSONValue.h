#pragma once

#include "orvex/OrvexValue.h"

#include <concepts>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Orvex {

// Any JSON value: what the library sends, stores and reads back, and a typed configuration
// value. Numbers are always doubles. Objects are kept sorted by key (byte order of UTF-8,
// which is the order of Unicode scalars), the order the writer needs.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Storage = std::variant<bool, double, std::string, Array, Object, Null>;

    JSONValue() : storage(Null{}) {}
    JSONValue(std::nullptr_t) : storage(Null{}) {}
    JSONValue(bool flag) : storage(flag) {}
    JSONValue(double number) : storage(number) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JSONValue(T number) : storage(static_cast<double>(number)) {}
    JSONValue(std::string text) : storage(std::move(text)) {}
    JSONValue(std::string_view text) : storage(std::string(text)) {}
    JSONValue(const char* text) : storage(std::string(text)) {}
    JSONValue(Array array) : storage(std::move(array)) {}
    JSONValue(Object object) : storage(std::move(object)) {}

    bool isNull() const { return std::holds_alternative<Null>(storage); }
    const bool* asBool() const { return std::get_if<bool>(&storage); }
    const double* asNumber() const { return std::get_if<double>(&storage); }
    const std::string* asString() const { return std::get_if<std::string>(&storage); }
    const Array* asArray() const { return std::get_if<Array>(&storage); }
    const Object* asObject() const { return std::get_if<Object>(&storage); }

    // The member `key` of an object; nullptr for a missing key and for every other case.
    const JSONValue* member(std::string_view key) const;

    bool operator==(const JSONValue&) const = default;

    Storage storage;
};

// Attributes as JSON values: each text, number and Boolean keeps its kind. Empty stays empty
// (the library's "absent").
JSONValue::Object jsonObject(const ValueMap& attributes);

}  // namespace Orvex
