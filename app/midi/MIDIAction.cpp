/*
 * Gives MIDI actions their titles, picker groups, hash and JSON form. A case and an optional
 * payload make up an action, and the accessors that probe the payload decide the path in both
 * titling and writing: transport action, band or slot first, then the plain case. Tables and casts
 * rely on the declaration order of the cases, so a new or moved case must change the enum,
 * `caseNames` and `plainTitles` together. Reading reverses writing: the case name becomes an
 * index, the index a case, and the text or slot under "_0" its payload.
 */
#include "app/midi/MIDIAction.h"

#include "feed/BodyJson.h"

#include <QCoreApplication>

namespace {

using ActionCase = MIDIAction::Case;

// The titles of the cases whose title does not depend on a payload, in case order; empty for
// `playback`, `swap` and `visuals`.
constexpr std::array<const char*, 30> plainTitles = {
    "",
    QT_TRANSLATE_NOOP("MIDIAction", "Tempo Up"),
    QT_TRANSLATE_NOOP("MIDIAction", "Tempo Down"),
    QT_TRANSLATE_NOOP("MIDIAction", "Auto Tempo"),
    QT_TRANSLATE_NOOP("MIDIAction", "Zoom In"),
    QT_TRANSLATE_NOOP("MIDIAction", "Zoom Out"),
    QT_TRANSLATE_NOOP("MIDIAction", "Scroll Back"),
    QT_TRANSLATE_NOOP("MIDIAction", "Scroll Forward"),
    QT_TRANSLATE_NOOP("MIDIAction", "Show the Whole Set"),
    QT_TRANSLATE_NOOP("MIDIAction", "Follow Playhead"),
    QT_TRANSLATE_NOOP("MIDIAction", "Enter Set / Play Track"),
    QT_TRANSLATE_NOOP("MIDIAction", "Back to Sets"),
    QT_TRANSLATE_NOOP("MIDIAction", "Playhead"),
    QT_TRANSLATE_NOOP("MIDIAction", "Scroll"),
    QT_TRANSLATE_NOOP("MIDIAction", "Zoom"),
    QT_TRANSLATE_NOOP("MIDIAction", "Set Tempo"),
    QT_TRANSLATE_NOOP("MIDIAction", "Main Level"),
    QT_TRANSLATE_NOOP("MIDIAction", "Monitor Level"),
    QT_TRANSLATE_NOOP("MIDIAction", "Cue Mix"),
    QT_TRANSLATE_NOOP("MIDIAction", "Main Compressor"),
    QT_TRANSLATE_NOOP("MIDIAction", "Browse"),
    QT_TRANSLATE_NOOP("MIDIAction", "Transition Length"),
    QT_TRANSLATE_NOOP("MIDIAction", "Extend Transition from the Left"),
    QT_TRANSLATE_NOOP("MIDIAction", "Extend Transition from the Right"),
    QT_TRANSLATE_NOOP("MIDIAction", "Move Outgoing Track"),
    QT_TRANSLATE_NOOP("MIDIAction", "Move Incoming Track"),
    "",
    QT_TRANSLATE_NOOP("MIDIAction", "Fade In"),
    QT_TRANSLATE_NOOP("MIDIAction", "Fade Out"),
    "",
};

QString translated(const char* key) { return QCoreApplication::translate("MIDIAction", key); }

QString swapTitle(SwapBand band) {
    switch (band) {
    case SwapBand::low: return translated(QT_TRANSLATE_NOOP("MIDIAction", "Bass Swap"));
    case SwapBand::mid: return translated(QT_TRANSLATE_NOOP("MIDIAction", "Mid Swap"));
    case SwapBand::high: return translated(QT_TRANSLATE_NOOP("MIDIAction", "High Swap"));
    }
    // Reached only by a value outside the three bands above; the title is then a null string.
    return {};
}

// The knob titles of the groups, in the order of `VisualsGroup::Case`; "%1" is the slot.
constexpr std::array<const char*, 3> knobTitles = {
    QT_TRANSLATE_NOOP("MIDIAction", "VFX Space %1"),
    QT_TRANSLATE_NOOP("MIDIAction", "VFX Look %1"),
    QT_TRANSLATE_NOOP("MIDIAction", "VFX Form %1"),
};

// The visitor needs an overload for every alternative of the slot's variant, so a new kind of slot
// stops the build here until it gets a title.
QString visualsTitle(const VisualsSlot& slot) {
    struct Titles {
        QString operator()(const VisualsSlot::Intensity&) const {
            return translated(QT_TRANSLATE_NOOP("MIDIAction", "VFX Intensity"));
        }
        QString operator()(const VisualsSlot::Knob& knob) const {
            // The text is translated before the number goes in, so translators see one entry with
            // "%1" for all slots of a group. Knob 2 of the look group picks "VFX Look %1" and
            // becomes "VFX Look 2".
            return translated(knobTitles[knob.group.value]).arg(qlonglong(knob.slot));
        }
        QString operator()(const VisualsSlot::Motion& motion) const {
            return translated(QT_TRANSLATE_NOOP("MIDIAction", "VFX Motion %1")).arg(qlonglong(motion.route));
        }
    };
    return std::visit(Titles{}, slot.value);
}

// The motion routes the picker offers.
constexpr std::int64_t pickerRoutes = 8;

}  // namespace

// The type held by the payload answers, not the case; `band` and `slot` work the same way. Each
// returns a copy, or nothing when the payload is of another type.
std::optional<ShortcutAction> MIDIAction::transportAction() const {
    if (const auto* action = std::get_if<ShortcutAction>(&payload_)) return *action;
    return std::nullopt;
}

std::optional<SwapBand> MIDIAction::band() const {
    if (const auto* band = std::get_if<SwapBand>(&payload_)) return *band;
    return std::nullopt;
}

std::optional<VisualsSlot> MIDIAction::slot() const {
    if (const auto* slot = std::get_if<VisualsSlot>(&payload_)) return *slot;
    return std::nullopt;
}

// The payload is tried first, so the table is reached only without one. That is why the empty
// strings at 0, 26 and 29, the places of `playback`, `swap` and `visuals`, do not show up as
// titles.
QString MIDIAction::title() const {
    if (const auto action = transportAction()) return action->title();
    if (const auto swapped = band()) return swapTitle(*swapped);
    if (const auto visualsSlot = slot()) return visualsTitle(*visualsSlot);
    return translated(plainTitles[static_cast<std::size_t>(case_)]);
}

std::vector<MIDIAction::Group> MIDIAction::groups() {
    std::vector<Group> groups;
    Group playbackGroup{translated(QT_TRANSLATE_NOOP("MIDIAction", "Playback")), {}};
    for (ShortcutAction action : ShortcutAction::allCases()) {
        const MIDIAction entry = playback(action);
        // An action that another entry stands for differs from its own picker entry and is
        // skipped, so this loop needs no knowledge of which action that is.
        if (entry.pickerEntry() == entry) playbackGroup.actions.push_back(entry);
    }
    playbackGroup.actions.push_back(playhead);
    groups.push_back(std::move(playbackGroup));

    groups.push_back({translated(QT_TRANSLATE_NOOP("MIDIAction", "Browse")), {browse, enterSet, backToSets}});
    groups.push_back({translated(QT_TRANSLATE_NOOP("MIDIAction", "Timeline")),
                      {scroll, zoom, scrollBack, scrollForward, zoomIn, zoomOut, fitSet, followPlayhead}});

    Group transition{translated(QT_TRANSLATE_NOOP("MIDIAction", "Transition")),
                     {transitionLength, extendStart, extendEnd, moveOutgoing, moveIncoming}};
    // The swaps sit between the moves and the fades, because the picker shows the actions in the
    // order they are pushed.
    for (SwapBand band : allSwapBands) transition.actions.push_back(swap(band));
    transition.actions.push_back(fadeIn);
    transition.actions.push_back(fadeOut);
    groups.push_back(std::move(transition));

    groups.push_back({translated(QT_TRANSLATE_NOOP("MIDIAction", "Tempo")), {tempo, tempoUp, tempoDown, autoTempo}});
    groups.push_back({translated(QT_TRANSLATE_NOOP("MIDIAction", "Levels")), {mainLevel, headphonesLevel, cueMix, compressor}});
    groups.push_back({translated(QT_TRANSLATE_NOOP("MIDIAction", "VFX")), {visuals(VisualsSlot::intensity())}});

    // Indexed by the group's value, so the order must match `VisualsGroup::Case`, as in
    // `knobTitles`. These are headings and carry no slot number.
    constexpr std::array<const char*, 3> knobGroupTitles = {
        QT_TRANSLATE_NOOP("MIDIAction", "VFX Space"),
        QT_TRANSLATE_NOOP("MIDIAction", "VFX Look"),
        QT_TRANSLATE_NOOP("MIDIAction", "VFX Form"),
    };
    for (VisualsGroup group : VisualsGroup::allCases) {
        Group knobs{translated(knobGroupTitles[group.value]), {}};
        // Slots count from 1 and the last one is included: a group with a slot count of 4 would
        // offer knobs 1 to 4.
        for (std::int64_t slot = 1; slot <= group.slotCount(); ++slot) knobs.actions.push_back(visuals(VisualsSlot::knob(group, slot)));
        groups.push_back(std::move(knobs));
    }
    Group motions{translated(QT_TRANSLATE_NOOP("MIDIAction", "VFX Motion")), {}};
    // Routes also count from 1. The limit applies to the picker alone; `visualsTitle` puts
    // whatever route it is given into the title.
    for (std::int64_t route = 1; route <= pickerRoutes; ++route) motions.actions.push_back(visuals(VisualsSlot::motion(route)));
    groups.push_back(std::move(motions));
    return groups;
}

// For an action that is not a transport action the optional is empty and compares unequal, so it
// falls through and returns itself.
MIDIAction MIDIAction::pickerEntry() const {
    // Two actions, one effect, one title: the picker shows it once.
    if (transportAction() == ShortcutAction::followPlayhead) return followPlayhead;
    return *this;
}

std::size_t std::hash<MIDIAction>::operator()(const MIDIAction& action) const noexcept {
    struct Payloads {
        std::size_t operator()(std::monostate) const { return 0; }
        // One is added so that the first transport action does not hash like an empty payload; the
        // bands do the same.
        std::size_t operator()(ShortcutAction transport) const { return static_cast<std::size_t>(transport) + 1; }
        std::size_t operator()(SwapBand band) const { return static_cast<std::size_t>(band) + 1; }
        std::size_t operator()(const VisualsSlot& slot) const { return std::hash<VisualsSlot>{}(slot); }
    };
    // The product is taken before the exclusive or, and unsigned overflow just wraps. `playback`
    // is case 0, so its product is 0 and the hash is the payload's alone; the multiplier spreads
    // the other cases far apart, which keeps small payload numbers from making neighbouring cases
    // collide.
    return static_cast<std::size_t>(action.case_) * 0x9e3779b97f4a7c15ULL ^ std::visit(Payloads{}, action.payload_);
}

// At most one of the accessors yields a value, so the order of the tests does not matter. An
// action without payload is written by its case name only.
void nlohmann::adl_serializer<MIDIAction>::to_json(Json& json, const MIDIAction& action) {
    if (const auto transport = action.transportAction())
        json = JsonCoding::caseObject("playback", JsonCoding::unlabeled({transport->rawValue().toStdString()}));
    else if (const auto band = action.band())
        json = JsonCoding::caseObject("swap", JsonCoding::unlabeled({rawValue(*band)}));
    else if (const auto slot = action.slot())
        json = JsonCoding::caseObject("visuals", JsonCoding::unlabeled({Json(*slot)}));
    else
        json = JsonCoding::caseObject(action.caseName());
}

namespace {

// The text under "_0" of a case with payload.
const std::string& payloadText(const Json& payload) {
    const Json* text = JsonCoding::member(payload, "_0");
    if (!text) JsonCoding::throwMissing("_0");
    if (!text->is_string()) JsonCoding::throwWrongType("_0", "expected a name as text");
    return text->get_ref<const std::string&>();
}

// Shared by `playback` and `swap` for text that is a string but names nothing; a missing or
// non-text payload has already failed in `payloadText`.
[[noreturn]] void throwUnknownPayload(const std::string& text) {
    throw JsonCoding::Failure(JsonCoding::Failure::Case::unknownCase, "\"" + text + "\" names no case");
}

}  // namespace

MIDIAction nlohmann::adl_serializer<MIDIAction>::from_json(const Json& json) {
    const auto [index, payload] = BodyJson::readCase(json, MIDIAction::caseNames);
    // The index is a position in `caseNames`, so the cast holds only while that list and the enum
    // share one order. {"swap":{"_0":"low"}} gives index 26, which is `swap`, and a payload whose
    // "_0" is "low".
    switch (static_cast<ActionCase>(index)) {
    case ActionCase::playback: {
        // A reference into the payload, not a copy, so it must not outlive `payload`.
        const std::string& name = payloadText(payload);
        const auto transport = ShortcutAction::fromRawValue(QString::fromStdString(name));
        if (!transport) throwUnknownPayload(name);
        return MIDIAction::playback(*transport);
    }
    case ActionCase::swap: {
        const std::string& name = payloadText(payload);
        const auto band = swapBandFromRawValue(name);
        if (!band) throwUnknownPayload(name);
        return MIDIAction::swap(*band);
    }
    case ActionCase::visuals: return MIDIAction::visuals(JsonCoding::required<VisualsSlot>(payload, "_0"));
    // Only cases without payload may end here. A new case with one needs its own branch above, or
    // it would be built with an empty payload.
    default: return MIDIAction(static_cast<ActionCase>(index));
    }
}
