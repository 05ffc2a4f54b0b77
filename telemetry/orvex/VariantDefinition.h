#pragma once

#include "orvex/JSONValue.h"

#include <string>

namespace Orvex {

// One variant of an experiment: its key, relative weight and the configuration values it
// overrides.
struct VariantDefinition {
    std::string key;
    double weight = 0;
    JSONValue::Object values;

    // Reads {"key", "weight", "values"}; a missing or ill-typed member takes its default.
    static VariantDefinition fromWire(const JSONValue::Object& wire);

    bool operator==(const VariantDefinition&) const = default;
};

}  // namespace Orvex
