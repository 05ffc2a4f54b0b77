// MIDI actions on a 200-entry set, per control event, on the main thread: a relative tempo
// knob (one continuing gesture), tempo buttons (an undo step each), and edits of the focused
// transition into the middle entry (fade-in and transition length, one continuing gesture),
// each re-planning the set, registering or extending its undo step and sending the layout to
// the main player. `dispatched` times the same knob through the mappings model's event handling.
// Moves alternate direction to stay inside the limits. Target: an event well under 2 ms, the
// share of each at 500 events a second.
#include "app/document/DocumentPlayer.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/midi/MIDIAction.h"
#include "app/midi/MIDIMappingsModel.h"
#include "app/timeline/TimelineFocus.h"
#include "engine/MIDIControlMove.h"
#include "AnalysedSet.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QUndoGroup>
#include <QUndoStack>

#include <memory>
#include <optional>

namespace {

constexpr std::size_t entryCount = 200;

// The set with an undo group, a main player that takes every layout, and the focus on the
// transition into the middle entry.
struct ActionScene {
    AnalysedSet set{entryCount};
    SetDocument& document = *set.document;
    QUndoGroup group;
    TimelineFocus focus;
    std::shared_ptr<MovingPlayer> player = std::make_shared<MovingPlayer>();

    ActionScene() {
        application();
        document.setUndoGroup(&group);
        document.setTempo(std::optional<double>(124));
        document.setPlayer(player);
        const Uuid middle = document.tracks()[entryCount / 2].id();
        document.setSelection({middle});
        focus.setTouchedTransition(TimelineFocus::TouchedTransition{middle, middle});
    }
    int steps() const { return document.undoStack()->count(); }
};

// One event of `action` per iteration, alternating +1 and −1 steps.
void moves(benchmark::State& state, const MIDIAction& action, bool continuing) {
    ActionScene scene;
    std::int64_t step = 1;
    for (auto _ : state) {
        action.move(MIDIControlMove::by(step), scene.document, nullptr, &scene.focus, continuing, {});
        step = -step;
    }
    state.counters["undoSteps"] = scene.steps();
}

void tempoKnob(benchmark::State& state) { moves(state, MIDIAction::tempo, true); }
BENCHMARK(tempoKnob)->Unit(benchmark::kMicrosecond);

void fadeInKnob(benchmark::State& state) { moves(state, MIDIAction::fadeIn, true); }
BENCHMARK(fadeInKnob)->Unit(benchmark::kMicrosecond);

void transitionLengthKnob(benchmark::State& state) { moves(state, MIDIAction::transitionLength, true); }
BENCHMARK(transitionLengthKnob)->Unit(benchmark::kMicrosecond);

void tempoButtons(benchmark::State& state) {
    ActionScene scene;
    bool up = true;
    for (auto _ : state) {
        (up ? MIDIAction::tempoUp : MIDIAction::tempoDown).perform(scene.document, nullptr, &scene.focus, {});
        up = !up;
    }
    state.counters["undoSteps"] = scene.steps();
}
BENCHMARK(tempoButtons)->Unit(benchmark::kMicrosecond);

// The tempo knob as the control input delivers it: recorded, looked up among 64 bindings, its
// continuation decided, then run.
void dispatched(benchmark::State& state) {
    ActionScene scene;
    UserDefaults defaults(QStringLiteral("bench.ravelmint.midi"));
    MIDIMappingsModel::Setup setup;
    setup.defaults = &defaults;
    double now = 0;
    setup.monotonicNow = [&] { return now; };
    MIDIMappingsModel model(setup);
    std::vector<MIDIBinding> bindings;
    for (std::int64_t number = 0; number < 64; ++number)
        bindings.push_back({MIDIControl{1, 0, MIDIControlKind::controlChange, number}, "Knobs", MIDIAction::tempo,
                            MIDIControlMode::relativeOffset, std::nullopt, std::nullopt});
    model.setBindings(bindings);
    model.document = &scene.document;
    model.focus = &scene.focus;
    const MIDIControl knob{1, 0, MIDIControlKind::controlChange, 63};
    std::int64_t value = 65;
    for (auto _ : state) {
        now += 0.01;
        model.handle({knob, value});
        value = value == 65 ? 63 : 65;
    }
    state.counters["undoSteps"] = scene.steps();
}
BENCHMARK(dispatched)->Unit(benchmark::kMicrosecond);

}  // namespace
