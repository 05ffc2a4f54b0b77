/*
 * Finds a group's highest slot by scanning the knob tables of the three visuals, and hands the
 * text and JSON conversions to `TextCase`.
 */
#include "app/visuals/VisualsGroup.h"

#include "app/visuals/KnobTable.h"
#include "config/TextCase.h"

#include <algorithm>

const std::array<VisualsGroup, 3> VisualsGroup::allCases = {space, look, form};

std::optional<VisualsGroup> VisualsGroup::fromRawValue(std::string_view rawValue) { return TextCase::named<VisualsGroup>(rawValue); }

namespace {

// Carries the running maximum through one table; a table with no knob in the group returns
// `highest` unchanged.
template <typename Settings>
std::int64_t highestSlot(VisualsGroup group, std::int64_t highest) {
    for (const auto& knob : KnobTable<Settings>::knobs())
        if (knob.group == group) highest = std::max(highest, knob.slot);
    return highest;
}

}  // namespace

// Read from the tables on each call, so a knob added there counts without a change here. Tables
// ending at slots 5, 8 and 6 would give 8.
std::int64_t VisualsGroup::slotCount() const {
    std::int64_t highest = 0;
    highest = highestSlot<LineSettings>(*this, highest);
    highest = highestSlot<UniverseSettings>(*this, highest);
    return highestSlot<TerrainSettings>(*this, highest);
}

void to_json(Json& json, const VisualsGroup& group) { TextCase::write(json, group); }

void from_json(const Json& json, VisualsGroup& group) { TextCase::read(json, group); }
