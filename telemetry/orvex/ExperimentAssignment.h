#pragma once

#include <optional>
#include <string>

namespace Orvex {

// One subject's variant of one experiment, remembered with the definition's fingerprint so a
// changed definition assigns afresh; `exposed` is set at the first lookup that used it.
struct ExperimentAssignment {
    std::string experiment;
    std::string variant;
    std::optional<std::string> goalMetric;
    std::string fingerprint;
    bool exposed = false;
};

}  // namespace Orvex
