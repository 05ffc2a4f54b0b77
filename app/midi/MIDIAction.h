#pragma once

#include "app/shortcuts/Shortcut.h"
#include "app/visuals/VisualsSlot.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"
#include "set/SwapBand.h"

#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

class DeviceSettings;
struct MIDIControlMove;
class SetDocument;
class SetLibraryModel;
class TimelineCanvas;
class TimelineFocus;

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
    // The picker's eleven groups with their 75 actions, in picker order: Playback, Browse,
    // Timeline, Transition, Tempo, Levels, VFX, VFX Space, VFX Look, VFX Form, VFX Motion.
    // "Follow Playhead" is offered once, in Timeline: the transport action of that name does
    // the same and is left out of Playback (`pickerEntry`). Built anew on every call, so the
    // titles follow the current language.
    static std::vector<Group> groups();
    // The picker entry that stands for this action: the Timeline's `followPlayhead` for the
    // transport action followPlayhead, the action itself for every other.
    MIDIAction pickerEntry() const;

    // Execution, main thread only. An action acts on the set document it is given, the
    // timeline canvas and focus (either may be null: the actions that need them then do
    // nothing) and the models below; visuals actions are not run here (the visuals controller
    // moves its slots).

    // What actions reach besides the set and the timeline: the set library (browsing,
    // entering a set) and the device settings (the levels). A null one makes its actions do
    // nothing.
    struct Surroundings {
        SetLibraryModel* library = nullptr;
        DeviceSettings* devices = nullptr;
        // The application's: `SetLibraryModel::shared()` and `DeviceSettings::shared()`.
        static Surroundings shared();
    };

    // A press of a button-like control: a transport action (following the playhead flips the
    // timeline's following, as the main window does for its key), the tempo a step of 0.5 BPM
    // up or down (within 60 … 200) or to the tracks' median, the timeline's zoom, half-screen
    // scrolls, fit and following, entering a set or a track and going back to the sets. A
    // continuous action does nothing here.
    void perform(SetDocument& document, TimelineCanvas* timeline, TimelineFocus* focus,
                 const Surroundings& surroundings) const;
    // One move of a continuous control: the playhead, scrolling and zoom of the timeline, the
    // tempo (0.1 BPM a relative step, 12 BPM a full absolute travel), the levels and the
    // compressor (a 64th of their range a step), browsing, and the edits of the focused
    // transition (32 steps a full travel). `continuing` joins a tempo change or an edit to the
    // undo step of the same control's previous move. A button action, and `visuals`, do
    // nothing here.
    void move(const MIDIControlMove& move, SetDocument& document, TimelineCanvas* timeline, TimelineFocus* focus,
              bool continuing, const Surroundings& surroundings) const;

    // The entry whose incoming transition the focus would edit for the document's layout and
    // selection; none without a focus, without such a transition, or for an entry with none
    // (the first that sounds, or one that cannot sound). Zooms centre on it.
    static std::optional<Uuid> selectedTransition(const SetDocument& document, const TimelineFocus* focus);

    // Browsing: with the track list focused, the selection moves through the browsed set's
    // tracks (from the highest selected one, leaving exactly one selected); with the sets
    // sidebar focused, the browsed set moves through the library's sets.
    static void browseLibrary(const MIDIControlMove& move, SetLibraryModel& library);
    // The position a move reaches among `count` items from `current`: an absolute move picks
    // position × (count − 1), rounded half away from zero; a relative one adds its steps,
    // limited to the list, and without a current position starts at the first item (steps
    // above 0) or the last. None for an empty list.
    static std::optional<std::int64_t> index(std::optional<std::int64_t> current, const MIDIControlMove& move,
                                             std::int64_t count);

    bool operator==(const MIDIAction&) const = default;

private:
    // The edit of the focused transition, `steps` bars (or bar steps) at a time.
    void editTransition(std::int64_t steps, SetDocument& document, TimelineCanvas* timeline, TimelineFocus* focus,
                        bool continuing) const;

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
