#pragma once

#include "config/JsonCoding.h"

#include <string>

// What the protocol suites share.
namespace ProtocolSamples {

// A player id as the engine writes ids.
inline constexpr const char* playerIdText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// The decoding error `text` gives when read as a T, or "read" when it reads.
template <typename T>
std::string failureOf(const std::string& text) {
    try {
        (void)JsonCoding::parse(text).get<T>();
    } catch (const JsonCoding::Failure& failure) {
        return failure.what();
    }
    return "read";
}

}  // namespace ProtocolSamples
