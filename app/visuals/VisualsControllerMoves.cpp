// The MIDI moves of the visuals controller: a slot resolved against the visual shown now.
#include "app/visuals/KnobTable.h"
#include "app/visuals/VisualsController.h"

#include <optional>
#include <variant>

namespace {

// `current` moved within `range` (snapped to `step` when there is one), as the record stores it.
float moved(float current, const ClosedRange<float>& range, std::optional<float> step, const MIDIControlMove& move,
            double travel) {
    const std::optional<double> snap = step ? std::optional<double>(*step) : std::nullopt;
    return static_cast<float>(move.value(current, range.lowerBound, range.upperBound, travel, snap));
}

// `settings` with the knob or route amount the slot names moved; none when the visual lacks
// the slot or the value stays.
template <typename Settings>
std::optional<Settings> movedSettings(const Settings& settings, const VisualsSlot& slot, const MIDIControlMove& move,
                                      double travel) {
    if (const auto* knob = std::get_if<VisualsSlot::Knob>(&slot.value)) {
        for (const auto& described : KnobTable<Settings>::knobs()) {
            if (described.group != knob->group || described.slot != knob->slot) continue;
            const float current = settings.*described.setting;
            const float value = moved(current, described.range, described.step, move, travel);
            if (value == current) return std::nullopt;
            Settings changed = settings;
            changed.*described.setting = value;
            return changed;
        }
        return std::nullopt;
    }
    if (const auto* motion = std::get_if<VisualsSlot::Motion>(&slot.value)) {
        if (motion->route < 1 || motion->route > static_cast<std::int64_t>(settings.routes.size())) return std::nullopt;
        const auto& route = settings.routes[static_cast<std::size_t>(motion->route - 1)];
        const float value = moved(route.amount, route.motion.amountRange(), std::nullopt, move, travel);
        if (value == route.amount) return std::nullopt;
        Settings changed = settings;
        changed.routes[static_cast<std::size_t>(motion->route - 1)].amount = value;
        return changed;
    }
    return std::nullopt;
}

}  // namespace

void VisualsController::move(const VisualsSlot& slot, const MIDIControlMove& move, double travel) {
    if (effect_ == VisualsEffect::off) return;
    if (std::holds_alternative<VisualsSlot::Intensity>(slot.value)) {
        setIntensity(moved(intensity_, {0, 1.5f}, std::nullopt, move, travel));
        return;
    }
    switch (effect_.value) {
    case VisualsEffect::terrain:
        if (auto changed = movedSettings(settings_, slot, move, travel)) setSettings(*changed);
        break;
    case VisualsEffect::lines:
        if (auto changed = movedSettings(lineSettings_, slot, move, travel)) setLineSettings(*changed);
        break;
    case VisualsEffect::universe:
        if (auto changed = movedSettings(universeSettings_, slot, move, travel)) setUniverseSettings(*changed);
        break;
    case VisualsEffect::off: break;
    }
}
