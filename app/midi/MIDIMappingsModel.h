#pragma once

#include "app/document/MIDIMappings.h"
#include "app/midi/MIDIAction.h"
#include "app/midi/MIDIBinding.h"
#include "app/midi/MIDIForwarding.h"
#include "config/MainThread.h"
#include "config/MainThreadExecutor.h"
#include "config/UnreadJson.h"
#include "engine/MIDIControl.h"
#include "engine/MIDIControlEvent.h"
#include "engine/MIDIControlMove.h"
#include "engine/MIDIDestination.h"
#include "engine/MIDISource.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class MIDIControlInput;
class MIDISetupObserver;
class QTimer;
class UserDefaults;
class VisualsController;

// The application's model of MIDI control, installed as the shared `MIDIMappings` at start-up
// and alive for the whole run on the main thread. It keeps the bindings of controls to actions
// and the forwarding table of sources in the user defaults, listens to every MIDI source once
// started, and turns each control event into a learning step, an action on the window's set
// (`MIDIAction`) or a move of a visuals slot; it sends the forwarding routes to a running
// engine whenever a binding, a route or the tolerance may have changed.
//
// A continuous control is a stream of positions, not a list of edits: its moves are
// coalesced per control (absolute positions: the newest wins, from where the control stood
// before the first; relative steps: their sum) and run at most once per live tick. The first
// move after a quiet tick runs at once; later ones wait for the tick, in the order their
// controls first moved. A press runs the waiting moves first, so actions keep their order.
//
// Observed fields (`bindings`, `forwarding`, `forwardingTolerance`, `sources`, `error`,
// `forwardingWaits`)
// notify through their signals only when they really change; every assignment of the first
// three is saved and sent all the same.
//
// Stored under "midiMappings" (data: the JSON list of bindings), "midiForwardingRoutes"
// (data: the forwarding table's flat JSON array) and "midiForwardingStepTolerance" (a
// number). The list and the table are read record by record: a binding, or a source and its
// route, that is malformed or outside MIDI's ranges is left out alone while the others load
// and act, and it stays stored, behind the others, through every later change, so an edit
// never erases what the user did not touch. A stored value that is no JSON array at all (a
// comma missing, another value, nesting deeper than JSON is read, a value that is not data)
// gives the empty list or table and is kept whole, as text at the end of the list or table
// written from then on: one record left out, which no edit erases either. Text that is not
// UTF-8 (older builds stored port names as they came) reads with U+FFFD in its place, and a
// binding's device name is made in that form. How many were left out is said on standard
// error at load and by `leftOutCount`. A tolerance that is not a number gives the compiled-in
// default, one outside 0...0.5 the nearest end (the engine acts on no more than half a step).
class MIDIMappingsModel : public QObject, public MIDIMappings {
    Q_OBJECT
public:
    struct Setup {
        UserDefaults* defaults = nullptr;
        std::shared_ptr<EngineLink> link;
        // The present MIDI destinations, which the echo rule compares sources with.
        std::function<std::vector<MIDIDestination>()> destinations;
        // The visuals controller whose slots visuals actions move.
        std::function<VisualsController*()> visuals;
        // What the other actions reach besides the set and the timeline.
        std::function<MIDIAction::Surroundings()> surroundings;
        // The monotonic clock in seconds, which tells a continuing move from a new one.
        std::function<double()> monotonicNow;
        // Where MIDI input and set-up changes are handed to the main thread.
        MainThreadExecutor mainThread = MainThread::post;
        // Whether routes that are on start the engine when none runs (at the first `start()`
        // and when a route is switched on), so they forward at once; else they reach an
        // engine only once something else started it.
        bool routesStartEngine = false;

        // The standard user defaults, the shared engine link, the device settings' MIDI
        // destinations, the shared visuals controller, set library and device settings, the
        // host clock; routes start the engine.
        static Setup standard();
    };

    // The user-defaults keys.
    static const QString bindingsKey;   // "midiMappings"
    static const QString forwardingKey; // "midiForwardingRoutes"
    static const QString toleranceKey;  // "midiForwardingStepTolerance"
    // Moves of one control less than this far apart (seconds) continue each other: a tempo
    // change or an edit joins the previous one's undo step.
    static constexpr double continuationSeconds = 0.4;
    // How many of a learned controller's last values suggest its mode.
    static constexpr std::size_t learnedValueCount = 4;
    // The steps of a full travel of a visuals slot.
    static constexpr double visualsTravel = 64;
    // The largest forwarding tolerance that acts differently from a smaller one.
    static constexpr double maxForwardingTolerance = 0.5;

    // Reads the stored bindings, routes and tolerance; starts no MIDI and sends nothing.
    explicit MIDIMappingsModel(Setup setup, QObject* parent = nullptr);
    ~MIDIMappingsModel() override;

    // All mappings, newest first, at most one per control.
    const std::vector<MIDIBinding>& bindings() const { return bindings_; }
    void setBindings(std::vector<MIDIBinding> bindings);
    // The forwarding routes by source id.
    const MIDIForwarding::Table& forwarding() const { return forwarding_; }
    void setForwarding(MIDIForwarding::Table forwarding);
    // Passed to the engine as it is; only a stored value is brought into 0...0.5 when read.
    double forwardingTolerance() const override { return forwardingTolerance_; }
    // How many stored bindings and routes (a source with its route counts once, a list or table
    // that is not one counts once) could not be read and were left out; they stay stored.
    std::size_t leftOutCount() const { return leftOut_; }
    void setForwardingTolerance(double tolerance);
    // The MIDI sources present now, filled once `start()` has opened the input and on every
    // set-up change.
    const std::vector<MIDISource>& sources() const { return sources_; }
    // What `start()` and set-up changes assign; public so a view can be shown over given sources.
    void setSources(std::vector<MIDISource> sources);
    // "MIDI is not available: …" when the input could not be started, or while the MIDI server
    // that was running is away; a later start that succeeds, or the server's return, clears it.
    // "The JACK server does not answer." while a call into a server that runs has not come
    // back in time.
    const std::optional<QString>& error() const { return error_; }

    // While a learner is set, every control event (of forwarded sources too) is learned and
    // reported to it instead of running an action. Setting none ends learning and forgets the
    // values learning collected.
    using Learner = std::function<void(const MIDIControl&)>;
    bool isLearning() const { return static_cast<bool>(learner_); }
    void setLearner(Learner learner);

    // The last value received from every control, bound or not.
    const std::map<MIDIControl, std::int64_t>& values() const { return values_; }

    // Has the control input and the set-up observer opened (once; again after the input
    // failed), every source listened to and the sources listed, on the MIDI server queue: they
    // are there a moment later. The first start also sends stored routes, starting the engine
    // for them when the setup says so. A failure sets `error`. When the server goes away later,
    // the sources empty and `error` says so until it answers again; then the sources are
    // listed and heard again by themselves.
    void start() override;

    // Why routes that are on do not forward yet: "Forwarding waits for the audio engine: …"
    // when the engine could not be started for them or did not take them; none once the
    // routes reached an engine, or while no route is on.
    const std::optional<QString>& forwardingWaits() const { return forwardingWaits_; }

    // Sends the routes to a running engine; once they arrive, forwarding no longer waits.
    void applyForwarding() override;

    // The display name of the present source with this id; none when it is not present.
    std::optional<std::string> sourceName(std::int32_t source) const;

    // Binds a control that has no binding yet: absolute, no action, named after its source
    // ("Disconnected Device" when the source is not present), at the front; counts
    // "midi_mapping". A bound control stays as it is.
    void add(const MIDIControl& control);
    // Change one field of the control's binding; nothing when it has none. A transpose of 0
    // is stored as none.
    void setAction(std::optional<MIDIAction> action, const MIDIControl& control);
    void setMode(MIDIControlMode mode, const MIDIControl& control);
    void setQuantize(std::optional<MIDIButtonQuantize> quantize, const MIDIControl& control);
    void setTranspose(std::int64_t semitones, const MIDIControl& control);
    // Forwards `source` to `destination`, keeping the quantize of its present route (none
    // for a new route); none removes the source's route. A route switched on starts the
    // engine when the setup says so.
    void setForwarding(std::optional<std::int32_t> destination, std::int32_t source);
    // Removes the bindings of these controls, then the routes of the sources whose last
    // binding this removed (the table is assigned again even when no route goes).
    void remove(const std::set<MIDIControl>& controls);

    // One route per forwarded source, listing the source's notes and button-mode controls and
    // every control with a transpose, each with its quantize and transpose.
    std::vector<MIDIRoute> routes() const override;

    // One control event, on the main thread (what the control input delivers): echoes of
    // forwarded output are dropped unseen; the value is recorded; then the event is learned,
    // ignored (a forwarded source), or runs the action of the control's binding (a continuous
    // control's move at most once per live tick). `hostTime` is when the event came (the
    // control input's time stamp); without it, the model's clock now. A continuous control's
    // moves that come less than `continuationSeconds` apart are one gesture, one undo step.
    void handle(const MIDIControlEvent& event, std::optional<double> hostTime = std::nullopt);
    // Runs the coalesced moves waiting for the next tick now; the tick's timer calls it.
    void applyPendingMoves();
    // Controls whose coalesced moves wait for the next tick.
    std::size_t pendingMoveCount() const { return pending_.size(); }
    // Whether a source's events are echoes of forwarded output: its display name equals that
    // of a destination some route forwards to.
    bool isEcho(std::int32_t source) const;

Q_SIGNALS:
    void bindingsChanged();
    void forwardingChanged();
    void forwardingToleranceChanged();
    void sourcesChanged();
    void errorChanged();
    void forwardingWaitsChanged();

private:
    struct LastMove {
        MIDIControl control;
        double time = 0;
    };
    // The coalesced moves of one control since the last tick, for its action and the set,
    // timeline and focus the first of them met.
    struct PendingMove {
        MIDIControl control;
        MIDIAction action;
        MIDIControlMove move;
        bool continuing = false;  // every move joined the one before (set actions only)
        QPointer<SetDocument> document;
        QPointer<TimelineCanvas> timeline;
        QPointer<TimelineFocus> focus;
    };

    void readStored();
    // Stores and shows the table, without sending it.
    void storeForwarding(MIDIForwarding::Table forwarding);
    MIDIBinding* binding(const MIDIControl& control);
    void changeBinding(const MIDIControl& control, const std::function<void(MIDIBinding&)>& change);
    void learn(const MIDIControlEvent& event, const Learner& learner);
    void run(const MIDIBinding& binding, const MIDIAction& action, const MIDIControlEvent& event,
             std::optional<std::int64_t> previous, std::optional<double> hostTime);
    void queueMove(PendingMove move);
    void apply(const PendingMove& move);
    // Sets why MIDI is not available (none: it is), shown unless the server does not answer.
    void setError(std::optional<QString> error);
    void showError();
    void listSources();
    // Sends the routes, starting the engine for them (off the main thread, the routes
    // following once it answers) when they are on and the setup says so.
    void forwardStarting();
    void setForwardingWaits(std::optional<QString> waits);
    void setupChanged();
    void serverLost(const std::string& reason);

    Setup setup_;
    std::vector<MIDIBinding> bindings_;
    MIDIForwarding::Table forwarding_;
    // Stored records that could not be read, written back behind the readable ones: whole
    // bindings, and the flat table's elements in pairs (a lone last element at the end); a
    // stored value that was no array as one text element.
    UnreadJson keptBindings_;
    UnreadJson keptRoutes_;
    std::size_t leftOut_ = 0;
    double forwardingTolerance_ = 0;
    std::vector<MIDISource> sources_;
    std::optional<QString> error_;
    std::optional<QString> reason_;  // why MIDI is not available, whether the server answers or not
    std::optional<QString> forwardingWaits_;
    bool started_ = false;  // `start()` ran once
    bool opening_ = false;  // the queue opens the input now
    bool serverLost_ = false;  // `error` tells of a server that went away
    Learner learner_;
    std::map<MIDIControl, std::int64_t> values_;
    std::map<MIDIControl, std::vector<std::int64_t>> learnedValues_;
    std::optional<LastMove> lastMove_;
    std::vector<PendingMove> pending_;
    std::optional<double> lastTick_;  // when waiting moves last ran (monotonic seconds)
    QTimer* tickTimer_ = nullptr;
    // Made, used and let go on the queue's thread.
    std::shared_ptr<MIDIControlInput> input_;
    std::shared_ptr<MIDISetupObserver> setupObserver_;
};
