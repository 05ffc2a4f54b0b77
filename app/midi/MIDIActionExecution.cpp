// What the MIDI actions do: presses of button-like controls, moves of continuous ones and the
// edits of the focused transition.
#include "app/midi/MIDIAction.h"

#include "app/document/DeviceSettings.h"
#include "app/document/SetDocument.h"
#include "app/library/SetLibraryModel.h"
#include "app/timeline/TimelineCanvas.h"
#include "app/timeline/TimelineFocus.h"
#include "engine/MIDIControlMove.h"
#include "set/SetLayout.h"

#include <algorithm>
#include <cmath>

namespace {

using ActionCase = MIDIAction::Case;

// `changeTempo` applies these limits to every tempo set from here, the tracks' median included.
constexpr double minTempo = 60;
constexpr double maxTempo = 200;
constexpr double tempoButtonStep = 0.5;
// Five relative steps equal one press of a tempo button.
constexpr double tempoKnobStep = 0.1;
constexpr double tempoFaderTravel = 12;  // BPM per full travel of an absolute control
constexpr double zoomInFactor = 1.5;
// The reciprocal of the zoom-in factor, so one press each way brings back the same scale, unless
// the timeline limits one of them.
constexpr double zoomOutFactor = 2.0 / 3.0;
constexpr double zoomKnobFactor = 1.1;
constexpr double scrollButtonScreens = 0.5;
// A sixteenth of the view a step: eight steps travel as far as one press of a scroll button.
constexpr double scrollKnobScreens = 0.0625;
constexpr double levelTravel = 64;
constexpr std::int64_t editTravel = 32;

// The tempo change of a MIDI action: one "Change Tempo" step, joined to the open one when
// continuing.
void changeTempo(SetDocument& document, double bpm, bool continuing) {
    // Clamped before it reaches the document: at 199.8 BPM a press of tempo up asks for 200.3 and
    // sets 200.
    document.setTempo(std::clamp(bpm, minTempo, maxTempo), continuing);
}

// The seconds the timeline shows across its width.
double visibleSeconds(const TimelineCanvas& timeline) { return double(timeline.width()) / timeline.pointsPerSecond(); }

// Ends a scroll as every user scroll ends, and touches the transition in the middle of the view.
void scrolled(TimelineCanvas& timeline, double origin) {
    // The origin is set first, so the middle of the view is that of the new position when the
    // transition there is selected.
    timeline.setOrigin(origin);
    timeline.didNavigate();
    timeline.selectTransitionInMiddle();
}

// Flips the timeline's following and tells its host, as the main window's key does.
void toggleFollowing(TimelineCanvas& timeline) {
    // Read once and stored, so that the timeline and its host receive the same new value.
    const bool follows = !timeline.followsPlayhead();
    timeline.setFollowsPlayhead(follows);
    timeline.onFollowsPlayheadChange(follows);
}

// A level in 0 … `upper` moved by a control, a 64th of the range a relative step.
double movedLevel(const MIDIControlMove& move, double current, double upper) {
    return move.value(current, 0, upper, levelTravel, std::nullopt);
}

// Works in two stages. With the sets in focus, a press only moves on to the tracks and selects the
// first one if nothing is selected; with the tracks in focus, it plays the selected track. Nothing
// happens without a browsed set, or without a selected track in the second stage.
void enterBrowsedSet(SetLibraryModel& library) {
    SetDocument* browsed = library.browsed();
    if (browsed == nullptr) return;
    const std::vector<Track>& tracks = browsed->tracks();
    if (library.browsePane() == SetLibraryModel::BrowsePane::sets) {
        library.setBrowsePane(SetLibraryModel::BrowsePane::tracks);
        if (browsed->selection().empty() && !tracks.empty()) browsed->setSelection({tracks.front().id()});
        return;
    }
    // The selected track that comes last in the set.
    const auto last = std::find_if(tracks.rbegin(), tracks.rend(),
                                   [&](const Track& track) { return browsed->selection().count(track.id()) > 0; });
    if (last == tracks.rend()) return;
    // A copy, so the calls below get a track that does not depend on the document's list staying
    // as it is.
    const Track track = *last;
    // Only the loaded set in monitor mode plays through its own document; every other case goes
    // through the library.
    if (browsed == library.loaded() && browsed->monitorMode()) {
        browsed->play(track.id());
        return;
    }
    const SetLayout layout = browsed->layout();
    // The base of a reverse iterator lies one past the element it refers to, hence the -1. With
    // the track at index 3 selected, the base is at 4 and the position is 3.
    const auto position = std::size_t(std::distance(tracks.begin(), last.base()) - 1);
    // The position comes from the track list but indexes the layout's entries, so it is checked
    // against their number.
    if (position >= layout.entries.size()) return;
    library.playOrPreview(track, layout.entries[position], browsed);
}

}  // namespace

MIDIAction::Surroundings MIDIAction::Surroundings::shared() { return {&SetLibraryModel::shared(), &DeviceSettings::shared()}; }

// Makes the same two checks as `editTransition`, but from the selection as it stands: it selects
// nothing itself. The zooms pass on the empty result when there is no transition.
std::optional<Uuid> MIDIAction::selectedTransition(const SetDocument& document, const TimelineFocus* focus) {
    if (focus == nullptr) return std::nullopt;
    const SetLayout layout = document.layout();
    const std::optional<std::size_t> index = focus->transitionToEdit(layout, document.selection());
    if (!index || !SetLayout::transitionFrom(layout.entries, *index)) return std::nullopt;
    return layout.entries[*index].id;
}

// Runs in two passes. The first switch handles what works without a timeline and returns; what is
// left falls through to the null check and then the second switch. An action that needs the
// timeline belongs in the second one, since the pointer is unchecked before that.
void MIDIAction::perform(SetDocument& document, TimelineCanvas* timeline, TimelineFocus* focus,
                         const Surroundings& surroundings) const {
    switch (case_) {
    case ActionCase::playback: {
        const ShortcutAction action = *transportAction();
        // Following belongs to the timeline, which `ShortcutAction::perform` is not given, so this
        // one transport action is handled here.
        if (action != ShortcutAction::followPlayhead) {
            action.perform(document);
        } else if (timeline != nullptr) {
            toggleFollowing(*timeline);
        }
        return;
    }
    // The false keeps each press an undo step of its own, unlike the knob and fader moves in
    // `move`.
    case ActionCase::tempoUp: changeTempo(document, document.effectiveTempo() + tempoButtonStep, false); return;
    case ActionCase::tempoDown: changeTempo(document, document.effectiveTempo() - tempoButtonStep, false); return;
    case ActionCase::autoTempo:
        // Without a median the tempo stays as it is.
        if (const std::optional<double> median = document.medianTempo()) changeTempo(document, *median, false);
        return;
    case ActionCase::enterSet:
        if (surroundings.library != nullptr) enterBrowsedSet(*surroundings.library);
        return;
    case ActionCase::backToSets:
        if (surroundings.library != nullptr) surroundings.library->setBrowsePane(SetLibraryModel::BrowsePane::sets);
        return;
    default: break;
    }
    if (timeline == nullptr) return;
    switch (case_) {
    case ActionCase::zoomIn: timeline->zoom(zoomInFactor, selectedTransition(document, focus)); break;
    case ActionCase::zoomOut: timeline->zoom(zoomOutFactor, selectedTransition(document, focus)); break;
    case ActionCase::scrollBack: scrolled(*timeline, timeline->origin() - scrollButtonScreens * visibleSeconds(*timeline)); break;
    case ActionCase::scrollForward: scrolled(*timeline, timeline->origin() + scrollButtonScreens * visibleSeconds(*timeline)); break;
    case ActionCase::fitSet: timeline->fitAll(); break;
    case ActionCase::followPlayhead: toggleFollowing(*timeline); break;
    default: break;
    }
}

void MIDIAction::move(const MIDIControlMove& move, SetDocument& document, TimelineCanvas* timeline, TimelineFocus* focus,
                      bool continuing, const Surroundings& surroundings) const {
    // A motion is either absolute or relative, so one of these pointers is set and the other null.
    // The branches below test `by` and rely on `to` being set otherwise.
    const auto* to = std::get_if<MIDIControlMove::To>(&move.motion);
    const auto* by = std::get_if<MIDIControlMove::By>(&move.motion);
    DeviceSettings* devices = surroundings.devices;
    switch (case_) {
    case ActionCase::playhead:
        if (by != nullptr) {
            document.move(by->steps);
        } else {
            // In monitor mode the position spans the preview's layout if there is one, otherwise
            // the set's. Halfway through 128 bars of 2 seconds each, the seek goes to 0.5 × 128 ×
            // 2 = 128 seconds.
            const std::optional<SetLayout> preview = document.monitorMode() ? document.previewLayout() : std::nullopt;
            const SetLayout layout = preview ? *preview : document.layout();
            document.seek(to->position * double(layout.totalBars()) * layout.barDuration());
        }
        return;
    case ActionCase::scroll:
        if (timeline == nullptr) return;
        if (by != nullptr)
            scrolled(*timeline, timeline->origin() + double(by->steps) * scrollKnobScreens * visibleSeconds(*timeline));
        else
            scrolled(*timeline, to->position * timeline->setDuration() - 0.5 * visibleSeconds(*timeline));
        return;
    case ActionCase::zoom: {
        if (timeline == nullptr) return;
        double factor = 0;
        if (by != nullptr) {
            // Steps multiply, so equal turns feel equal at any scale, and negative steps zoom out:
            // two steps give 1.21, minus two about 0.83.
            factor = std::pow(zoomKnobFactor, double(by->steps));
        } else {
            const TimelineCanvas::ZoomRange range = timeline->zoomRange();
            // Interpolates by ratio instead of difference, so the travel is spread evenly over the
            // magnifications: between 1 and 100 points per second, the middle is 10. Since `zoom`
            // takes a factor, the target is then divided by the current scale.
            const double target = range.lowerBound * std::pow(range.upperBound / range.lowerBound, to->position);
            factor = target / timeline->pointsPerSecond();
        }
        timeline->zoom(factor, selectedTransition(document, focus));
        return;
    }
    case ActionCase::tempo:
        if (by != nullptr) {
            changeTempo(document, document.effectiveTempo() + tempoKnobStep * double(by->steps), continuing);
        } else if (to->from) {
            // The tempo follows the distance travelled, not the position, so it does not jump when
            // a fader is first touched. A move from 0.5 to 0.75 adds 3 BPM; a move without a
            // previous position changes nothing.
            changeTempo(document, document.effectiveTempo() + tempoFaderTravel * (to->position - *to->from), continuing);
        }
        return;
    case ActionCase::mainLevel:
        if (devices != nullptr) devices->setMainLevel(movedLevel(move, devices->mainLevel(), 1));
        return;
    case ActionCase::headphonesLevel:
        if (devices != nullptr) devices->setMonitorLevel(movedLevel(move, devices->monitorLevel(), 1));
        return;
    case ActionCase::cueMix:
        if (devices != nullptr) devices->setCueMix(movedLevel(move, devices->cueMix(), 1));
        return;
    case ActionCase::compressor:
        if (devices != nullptr)
            devices->setCompressorAmount(movedLevel(move, devices->compressorAmount(), DeviceSettings::maxCompressorAmount));
        return;
    case ActionCase::browse:
        if (surroundings.library != nullptr) browseLibrary(move, *surroundings.library);
        return;
    case ActionCase::transitionLength:
    case ActionCase::extendStart:
    case ActionCase::extendEnd:
    case ActionCase::moveOutgoing:
    case ActionCase::moveIncoming:
    case ActionCase::swap:
    case ActionCase::fadeIn:
    // Both kinds of motion are turned into whole steps here, so the edits need to know only one
    // unit. A small absolute move may come to 0 steps, which `editTransition` ignores.
    case ActionCase::fadeOut: editTransition(move.steps(editTravel), document, timeline, focus, continuing); return;
    default: return;
    }
}

void MIDIAction::editTransition(std::int64_t steps, SetDocument& document, TimelineCanvas* timeline, TimelineFocus* focus,
                                bool continuing) const {
    if (steps == 0 || focus == nullptr) return;
    // Must come before `transitionToEdit` is asked, so that with nothing selected the edit goes to
    // the transition in view.
    if (document.selection().empty() && timeline != nullptr) timeline->selectTransitionInMiddle();
    const SetLayout layout = document.layout();
    const std::optional<std::size_t> index = focus->transitionToEdit(layout, document.selection());
    if (!index) return;
    // The transition goes from the track heard before: tracks that cannot sound are passed over.
    const std::optional<std::size_t> from = SetLayout::transitionFrom(layout.entries, *index);
    if (!from) return;
    const PlacedEntry& incoming = layout.entries[*index];
    const PlacedEntry& outgoing = layout.entries[*from];
    const std::optional<std::size_t> following = SetLayout::nextSounding(layout.entries, *index);
    // Null when no sounding track follows the incoming one; the pointer goes into `layout`, which
    // lives until the end of the method.
    const PlacedEntry* next = following ? &layout.entries[*following] : nullptr;

    // Stays empty when the case allows no edit, and the method then ends without touching the
    // document.
    std::optional<ArrangementEdit> edit;
    switch (case_) {
    case ActionCase::swap: {
        const SwapBand swapped = *band();
        // A band can be moved only if the transition swaps it already or lists it as unswapped;
        // for any other band the control does nothing.
        if (incoming.swaps()[swapped] || incoming.unswappedBands.count(swapped) > 0)
            edit = ArrangementEdit::swap(swapped, incoming, steps);
        break;
    }
    case ActionCase::transitionLength:
        // The new length is absolute: an overlap of 16 bars and 4 steps ask for 20.
        edit = ArrangementEdit::resizeTransition(incoming, outgoing, incoming.overlapBars + steps);
        break;
    // The sign is turned because a positive trim takes bars away from the start, while positive
    // steps are to lengthen the transition.
    case ActionCase::extendStart: edit = ArrangementEdit::trimStart(incoming, outgoing, next, -steps); break;
    case ActionCase::extendEnd: edit = ArrangementEdit::trimEnd(outgoing, &incoming, steps); break;
    case ActionCase::moveOutgoing:
        // The present mix-in point, counted back from the outgoing track's cue-out, less the
        // steps: cue-out 96, overlap 16 and 2 steps give bar 78 instead of 80.
        edit = ArrangementEdit::mixIn(incoming, outgoing, outgoing.cueOutBar - incoming.overlapBars - steps);
        break;
    case ActionCase::moveIncoming: edit = ArrangementEdit::slide(incoming, outgoing, steps); break;
    case ActionCase::fadeIn:
        // A fade stays between 0 and the overlap: 6 bars plus 4 steps in an overlap of 8 give 8.
        // The inner maximum keeps the upper limit from falling below 0, where the clamp would be
        // undefined. The fade out follows the same rule.
        edit = ArrangementEdit::fade(true, incoming.id,
                                     std::clamp<std::int64_t>(incoming.fadeInBars + steps, 0, std::max<std::int64_t>(incoming.overlapBars, 0)));
        break;
    case ActionCase::fadeOut:
        edit = ArrangementEdit::fade(false, incoming.id,
                                     std::clamp<std::int64_t>(incoming.fadeOutBars + steps, 0, std::max<std::int64_t>(incoming.overlapBars, 0)));
        break;
    default: break;
    }
    // The edit is tried on the layout first. One that changes nothing, such as a fade already at
    // its limit, is dropped, so it reaches neither the document nor the undo steps.
    if (!edit || document.layout(*edit) == layout) return;
    // Called before the edit is applied, while the timeline still shows the incoming track where
    // it was.
    if (timeline != nullptr) timeline->holdInPlace(incoming.id);
    document.apply(*edit, continuing);
}
