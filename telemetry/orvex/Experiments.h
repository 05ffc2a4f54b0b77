#pragma once

#include "orvex/ExperimentDefinition.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Deterministic assignment of subjects to variants, and the index of which experiments can
// override which configuration key.
namespace Orvex::Experiments {

// The subject's variant: none when the experiment is disabled or the subject falls outside
// its allocation. h = FNV-1a 32 of id:subjectId:salt ÷ 2^32; the variants share
// [0, allocation) by weight, in order. Throws OrvexError for no variants, a negative or
// non-finite weight, or weights that do not sum to more than 0.
std::optional<VariantDefinition> assignVariant(const ExperimentDefinition& definition, std::string_view subjectId);

// For each configuration key, the enabled experiments with variants whose values hold that
// key, in definition order, each once.
std::map<std::string, std::vector<ExperimentDefinition>> indexByKey(const std::vector<ExperimentDefinition>& definitions);

}  // namespace Orvex::Experiments
