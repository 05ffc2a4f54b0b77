/*
 * Writes a slot as a JSON object with one member named after its case, reads it back, and hashes
 * it for use as a key. The variant's order ties these together: `slotCaseNames` and the `switch`
 * in `from_json` follow it, so a new case has to be added to each, and to both visitors.
 */
#include "app/visuals/VisualsSlot.h"

#include "feed/BodyJson.h"

#include <array>
#include <string_view>

namespace {

// In the order of the variant's alternatives.
constexpr std::array<std::string_view, 3> slotCaseNames = {"intensity", "knob", "motion"};

struct SlotWriter {
    Json operator()(const VisualsSlot::Intensity&) const { return JsonCoding::caseObject("intensity"); }
    Json operator()(const VisualsSlot::Knob& knob) const {
        return JsonCoding::caseObject("knob", JsonCoding::unlabeled({Json(knob.group), knob.slot}));
    }
    Json operator()(const VisualsSlot::Motion& motion) const {
        return JsonCoding::caseObject("motion", JsonCoding::unlabeled({motion.route}));
    }
};

}  // namespace

std::size_t std::hash<VisualsSlot>::operator()(const VisualsSlot& slot) const noexcept {
    struct Parts {
        std::size_t operator()(const VisualsSlot::Intensity&) const { return 0; }
        std::size_t operator()(const VisualsSlot::Knob& knob) const {
            return static_cast<std::size_t>(knob.group.value) * 0x9e3779b97f4a7c15ULL + std::hash<std::int64_t>{}(knob.slot);
        }
        std::size_t operator()(const VisualsSlot::Motion& motion) const { return std::hash<std::int64_t>{}(motion.route); }
    };
    // The index keeps cases with equal numbers apart: knob and motion start from 31 and 62. Where
    // an integer hashes to itself, motion 3 gives 2 * 31 + 3 * 97 = 353. Overflow wraps, as the
    // type is unsigned.
    return slot.value.index() * 31 + std::visit(Parts{}, slot.value) * 97;
}

void to_json(Json& json, const VisualsSlot& slot) { json = std::visit(SlotWriter{}, slot.value); }

void from_json(const Json& json, VisualsSlot& slot) {
    const auto [index, payload] = BodyJson::readCase(json, slotCaseNames);
    using JsonCoding::required;
    switch (index) {
    case 0: slot = VisualsSlot::intensity(); return;
    // The slot is assigned only after both members are read, so an exception while reading them
    // leaves it unchanged.
    case 1: slot = VisualsSlot::knob(required<VisualsGroup>(payload, "_0"), required<std::int64_t>(payload, "_1")); return;
    default: slot = VisualsSlot::motion(required<std::int64_t>(payload, "_0")); return;
    }
}
