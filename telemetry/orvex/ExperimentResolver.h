#pragma once

#include "orvex/ExperimentAssignment.h"
#include "orvex/ExperimentDefinition.h"
#include "orvex/JSONValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Orvex {

// Remembers, per subject, which variant each experiment gave it, and reports each
// assignment's first exposure. Subjects are kept only by their salted hash; at most
// `stateMaxSubjects` are remembered, the oldest inserted forgotten first. Not locked; used
// under the client's gate.
class ExperimentResolver {
public:
    using ExposureHandler = std::function<void(const JSONValue::Object&)>;

    ExperimentResolver(std::string privacySalt, std::int64_t stateMaxSubjects, ExposureHandler onExposure);

    // The subject's assignment for the experiment, created with `variant` when there is none
    // (an existing one is returned unchanged).
    std::shared_ptr<ExperimentAssignment> recordAssignment(const std::string& subjectId,
                                                           const ExperimentDefinition& experiment,
                                                           const std::string& variant);

    // Marks the assignment exposed and reports {"experiment", "variant", "subject"} the first
    // time only.
    void expose(ExperimentAssignment& assignment, const std::string& subjectId);

    // The subject's assignments, in no defined order.
    std::vector<std::shared_ptr<ExperimentAssignment>> assignments(const std::string& subjectId) const;

    // Keeps only assignments whose experiment is enabled in `definitions` with an unchanged
    // fingerprint; subjects left without any are forgotten.
    void applySnapshot(const std::vector<ExperimentDefinition>& definitions);

    std::size_t subjectCount() const { return stateBySubject_.size(); }

    const std::string privacySalt;
    const std::int64_t stateMaxSubjects;

private:
    struct SubjectState {
        std::int64_t order = 0;
        std::unordered_map<std::string, std::shared_ptr<ExperimentAssignment>> assignments;
    };

    // Forgets the oldest live subject; false when there was none.
    bool evictOldest();

    ExposureHandler onExposure_;
    std::unordered_map<std::string, SubjectState> stateBySubject_;
    std::vector<std::pair<std::string, std::int64_t>> order_;
    std::size_t orderHead_ = 0;
    std::int64_t nextOrder_ = 0;
};

}  // namespace Orvex
