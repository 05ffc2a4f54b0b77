#pragma once

#include "orvex/ExperimentDefinition.h"
#include "orvex/JSONValue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Orvex {

// The configuration snapshot the service handed out last: its version, the base values and
// the experiments, indexed by the keys they can override. Version 0 and empty until a
// response brings one. Not locked; used under the client's gate.
class ConfigStore {
public:
    // Replaces the whole snapshot. Throws "experiment <id> requires a non-empty goalMetric"
    // for the first experiment (enabled or not) without one, leaving the store unchanged.
    void applySnapshot(std::int64_t version, JSONValue::Object values, std::vector<ExperimentDefinition> experiments);

    std::int64_t version = 0;
    JSONValue::Object values;
    std::vector<ExperimentDefinition> experiments;
    std::map<std::string, std::vector<ExperimentDefinition>> experimentsByKey;
};

}  // namespace Orvex
