#pragma once

#include "orvex/JSONValue.h"
#include "orvex/VariantDefinition.h"

#include <optional>
#include <string>
#include <vector>

namespace Orvex {

// An experiment as the service defines it: the share of subjects in it (`allocation`, 0 to 1,
// not clamped), the salt that shuffles subjects, and the variants split by weight.
struct ExperimentDefinition {
    std::string id;
    bool enabled = false;
    double allocation = 0;
    std::string salt;
    std::optional<std::string> goalMetric;
    std::optional<std::string> primaryMetric;
    std::vector<VariantDefinition> variants;

    // Reads a wire object; never fails: missing or ill-typed members take their defaults and
    // variant elements that are not objects are skipped.
    static ExperimentDefinition fromWire(const JSONValue::Object& wire);

    // 16 hexadecimal digits identifying the whole content; any change of any field changes it.
    std::string fingerprint() const;

    bool operator==(const ExperimentDefinition&) const = default;
};

}  // namespace Orvex
