#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace Orvex {

// The value of a dimension, an exemplar attribute or a client attribute: a text, a number or
// a Boolean. Integers become numbers with the same value as a double.
class OrvexValue {
public:
    using Storage = std::variant<std::string, double, bool>;

    OrvexValue(std::string text) : storage(std::move(text)) {}
    OrvexValue(std::string_view text) : storage(std::string(text)) {}
    OrvexValue(const char* text) : storage(std::string(text)) {}
    OrvexValue(double number) : storage(number) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    OrvexValue(T number) : storage(static_cast<double>(number)) {}
    OrvexValue(bool flag) : storage(flag) {}

    const std::string* asString() const { return std::get_if<std::string>(&storage); }
    const double* asNumber() const { return std::get_if<double>(&storage); }
    const bool* asBool() const { return std::get_if<bool>(&storage); }

    // The value's text as dimension keys and trace lines show it: a text unchanged, a
    // Boolean "true" or "false", a number as the JSON writer prints it (finite numbers only).
    std::string text() const;

    // Same case and equal payload; −0 equals 0.
    bool operator==(const OrvexValue&) const = default;

    Storage storage;
};

// Dimensions and attributes: text keys to values. An empty map means "absent" everywhere in
// the library (stored, keyed and written alike).
using ValueMap = std::map<std::string, OrvexValue>;

}  // namespace Orvex
