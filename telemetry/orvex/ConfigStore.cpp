/*
 * Swaps in a new configuration snapshot as a whole: the experiments are checked first, then the
 * fields are replaced and the key index rebuilt from the stored experiments.
 */
#include "orvex/ConfigStore.h"

#include "orvex/Experiments.h"
#include "orvex/OrvexError.h"

namespace Orvex {

void ConfigStore::applySnapshot(std::int64_t newVersion, JSONValue::Object newValues,
                                std::vector<ExperimentDefinition> newExperiments) {
    // All checks run before the first assignment, so a throw leaves the old snapshot intact.
    for (const auto& e : newExperiments)
        if (!e.goalMetric || e.goalMetric->empty()) throw OrvexError("experiment " + e.id + " requires a non-empty goalMetric");
    version = newVersion;
    values = std::move(newValues);
    experiments = std::move(newExperiments);
    // Indexes the member, because the parameter has been moved from by now.
    experimentsByKey = Experiments::indexByKey(experiments);
}

}  // namespace Orvex
