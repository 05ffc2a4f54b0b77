#pragma once

#include "app/shortcuts/Shortcut.h"
#include "app/visuals/VisualsSlot.h"
#include "config/JsonCoding.h"
#include "set/SwapBand.h"

#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

// One of the thirty things a mapped MIDI control can do: transport actions, tempo, timeline
// navigation, browsing the set library, output levels, editing the focused transition, and
// the visuals' knobs, motion routes and intensity. Three cases carry a payload: `playback`
// (which transport action), `swap` (which band) and `visuals` (which slot). Immutable; any
// thread.
//
// The first twelve cases (`playback` to `backToSets`) are button actions, fired once by a
// press; the other eighteen follow a fader, knob, encoder or pitch wheel.
//
// JSON: the case name holding an object, {"tempoUp":{}}, {"playback":{"_0":"playPause"}},
// {"swap":{"_0":"low"}}, {"visuals":{"_0":{"knob":{"_0":"space","_1":3}}}}. Reading counts
// only members named exactly like a case and needs exactly one ("Invalid number of keys
// found, expected one."); the case's value must be an object, whose other members are
// ignored; a payload must be a transport action's name, a band's raw value or a visuals slot.
class MIDIAction {
public:
    enum class Case {
        playback, tempoUp, tempoDown, autoTempo, zoomIn, zoomOut, scrollBack, scrollForward, fitSet,
        followPlayhead, enterSet, backToSets, playhead, scroll, zoom, tempo, mainLevel, headphonesLevel, cueMix,
        compressor, browse, transitionLength, extendStart, extendEnd, moveOutgoing, moveIncoming, swap, fadeIn,
        fadeOut, visuals,
    };
    // The stored names, in case order.
    static constexpr std::array<std::string_view, 30> caseNames = {
        "playback", "tempoUp", "tempoDown", "autoTempo", "zoomIn", "zoomOut", "scrollBack", "scrollForward",
        "fitSet", "followPlayhead", "enterSet", "backToSets", "playhead", "scroll", "zoom", "tempo", "mainLevel",
        "headphonesLevel", "cueMix", "compressor", "browse", "transitionLength", "extendStart", "extendEnd",
        "moveOutgoing", "moveIncoming", "swap", "fadeIn", "fadeOut", "visuals"};

    // The actions with a payload.
    static constexpr MIDIAction playback(ShortcutAction action) { return MIDIAction(Case::playback, action); }
    static constexpr MIDIAction swap(SwapBand band) { return MIDIAction(Case::swap, band); }
    static constexpr MIDIAction visuals(VisualsSlot slot) { return MIDIAction(Case::visuals, slot); }
    // The actions without one.
    static const MIDIAction tempoUp, tempoDown, autoTempo, zoomIn, zoomOut, scrollBack, scrollForward, fitSet,
        followPlayhead, enterSet, backToSets, playhead, scroll, zoom, tempo, mainLevel, headphonesLevel, cueMix,
        compressor, browse, transitionLength, extendStart, extendEnd, moveOutgoing, moveIncoming, fadeIn, fadeOut;

    Case kind() const { return case_; }
    std::string_view caseName() const { return caseNames[static_cast<std::size_t>(case_)]; }
    // The payload of `playback`, `swap` or `visuals`; none for every other case.
    std::optional<ShortcutAction> transportAction() const;
    std::optional<SwapBand> band() const;
    std::optional<VisualsSlot> slot() const;

    // The title the user sees, in the interface language: the transport action's own title
    // for `playback`, "Bass Swap" for the low band's swap, "VFX Look 2" for knob 2 of the look
    // group.
    QString title() const;
    // False for the twelve button actions, true for the eighteen that follow a control.
    bool isContinuous() const { return case_ >= Case::playhead; }

    // One group of the action picker.
    struct Group {
        QString title;  // in the interface language
        std::vector<MIDIAction> actions;
    };
    // The picker's eleven groups with their 76 actions, in picker order: Playback, Browse,
    // Timeline, Transition, Tempo, Levels, VFX, VFX Space, VFX Look, VFX Form, VFX Motion.
    // Built anew on every call, so the titles follow the current language.
    static std::vector<Group> groups();

    bool operator==(const MIDIAction&) const = default;

private:
    using Payload = std::variant<std::monostate, ShortcutAction, SwapBand, VisualsSlot>;

    constexpr explicit MIDIAction(Case c, Payload payload = {}) : case_(c), payload_(payload) {}

    Case case_;
    Payload payload_;

    friend struct std::hash<MIDIAction>;
    friend struct nlohmann::adl_serializer<MIDIAction>;
};

inline constexpr MIDIAction MIDIAction::tempoUp{Case::tempoUp};
inline constexpr MIDIAction MIDIAction::tempoDown{Case::tempoDown};
inline constexpr MIDIAction MIDIAction::autoTempo{Case::autoTempo};
inline constexpr MIDIAction MIDIAction::zoomIn{Case::zoomIn};
inline constexpr MIDIAction MIDIAction::zoomOut{Case::zoomOut};
inline constexpr MIDIAction MIDIAction::scrollBack{Case::scrollBack};
inline constexpr MIDIAction MIDIAction::scrollForward{Case::scrollForward};
inline constexpr MIDIAction MIDIAction::fitSet{Case::fitSet};
inline constexpr MIDIAction MIDIAction::followPlayhead{Case::followPlayhead};
inline constexpr MIDIAction MIDIAction::enterSet{Case::enterSet};
inline constexpr MIDIAction MIDIAction::backToSets{Case::backToSets};
inline constexpr MIDIAction MIDIAction::playhead{Case::playhead};
inline constexpr MIDIAction MIDIAction::scroll{Case::scroll};
inline constexpr MIDIAction MIDIAction::zoom{Case::zoom};
inline constexpr MIDIAction MIDIAction::tempo{Case::tempo};
inline constexpr MIDIAction MIDIAction::mainLevel{Case::mainLevel};
inline constexpr MIDIAction MIDIAction::headphonesLevel{Case::headphonesLevel};
inline constexpr MIDIAction MIDIAction::cueMix{Case::cueMix};
inline constexpr MIDIAction MIDIAction::compressor{Case::compressor};
inline constexpr MIDIAction MIDIAction::browse{Case::browse};
inline constexpr MIDIAction MIDIAction::transitionLength{Case::transitionLength};
inline constexpr MIDIAction MIDIAction::extendStart{Case::extendStart};
inline constexpr MIDIAction MIDIAction::extendEnd{Case::extendEnd};
inline constexpr MIDIAction MIDIAction::moveOutgoing{Case::moveOutgoing};
inline constexpr MIDIAction MIDIAction::moveIncoming{Case::moveIncoming};
inline constexpr MIDIAction MIDIAction::fadeIn{Case::fadeIn};
inline constexpr MIDIAction MIDIAction::fadeOut{Case::fadeOut};

// Hashes the case, then the payload, so equal actions hash alike.
template <>
struct std::hash<MIDIAction> {
    std::size_t operator()(const MIDIAction& action) const noexcept;
};

// The JSON coding of an action. Reading makes the action whole, since an action has no empty
// value to fill in; it throws `JsonCoding::Failure` for anything but an action.
template <>
struct nlohmann::adl_serializer<MIDIAction> {
    static void to_json(Json& json, const MIDIAction& action);
    static MIDIAction from_json(const Json& json);
};
