#include "app/visuals/VisualsGroup.h"

#include "app/visuals/KnobTable.h"
#include "feed/BodyJson.h"

#include <algorithm>

const std::array<VisualsGroup, 3> VisualsGroup::allCases = {space, look, form};

std::optional<VisualsGroup> VisualsGroup::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == rawValue) return VisualsGroup(static_cast<Case>(i));
    return std::nullopt;
}

namespace {

template <typename Settings>
std::int64_t highestSlot(VisualsGroup group, std::int64_t highest) {
    for (const auto& knob : KnobTable<Settings>::knobs())
        if (knob.group == group) highest = std::max(highest, knob.slot);
    return highest;
}

}  // namespace

std::int64_t VisualsGroup::slotCount() const {
    std::int64_t highest = 0;
    highest = highestSlot<LineSettings>(*this, highest);
    highest = highestSlot<UniverseSettings>(*this, highest);
    return highestSlot<TerrainSettings>(*this, highest);
}

void to_json(Json& json, const VisualsGroup& group) { json = group.rawValue(); }

void from_json(const Json& json, VisualsGroup& group) {
    group = static_cast<VisualsGroup::Case>(BodyJson::readTextCase(json, VisualsGroup::rawValues));
}
