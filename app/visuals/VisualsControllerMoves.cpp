// The MIDI moves of the visuals controller: a slot resolved against the visual shown now.
#include "app/visuals/KnobStops.h"
#include "app/visuals/KnobTable.h"
#include "app/visuals/VisualsController.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace {

// `current` moved by a MIDI control, stopping where the knob's slider stops (`KnobStops`): an
// absolute control goes to the stop nearest its position along the range. A relative one
// turns by steps of the range's width over `travel`: where the knob's own step is at least
// that long, each goes to the next stop, as a key does; otherwise by that stretch, stopping at
// 0 and at the default on the way.
float moved(float current, const KnobStops& stops, const MIDIControlMove& move, double travel) {
    const double lower = stops.range.lowerBound, width = double(stops.range.upperBound) - lower;
    if (const auto* to = std::get_if<MIDIControlMove::To>(&move.motion)) return stops.nearest(lower + width * to->position);
    const std::int64_t steps = std::get<MIDIControlMove::By>(move.motion).steps;
    if (stops.step && double(*stops.step) >= width / travel) return stops.after(current, steps);
    return stops.toward(current, double(current) + width / travel * double(steps));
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
            const float value = moved(current, KnobStops(described.range, described.step, described.defaultValue()), move, travel);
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
        const float value = moved(route.amount, KnobStops(route.motion.amountRange(), std::nullopt), move, travel);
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
        setIntensity(moved(intensity_, KnobStops({0, 1.5f}, std::nullopt), move, travel));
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
