#pragma once

#include <stdexcept>
#include <string>

namespace Orvex {

// The library's only error. Thrown to the caller of client creation; after creation every
// error is swallowed by the client and turned into a neutral result. Two errors are equal
// when their messages are equal; a validation message starts with the name at fault.
class OrvexError : public std::runtime_error {
public:
    explicit OrvexError(const std::string& message) : std::runtime_error(message) {}

    std::string message() const { return what(); }

    bool operator==(const OrvexError& other) const { return message() == other.message(); }
};

}  // namespace Orvex
