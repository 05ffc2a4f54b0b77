#pragma once

#include "orvex/SdkDefaults.h"

#include <string>

namespace Orvex {

// What every envelope says about the library and the platform it runs on.
struct SdkIdentity {
    std::string name = "orvex-client";
    std::string version = std::string(SdkDefaults::version);
    std::string platform = "native";
    std::string os = "linux";

    bool operator==(const SdkIdentity&) const = default;
};

}  // namespace Orvex
