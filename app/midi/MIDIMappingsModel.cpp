#include "app/midi/MIDIMappingsModel.h"

#include "app/document/DeviceSettings.h"
#include "app/document/MIDIServerQueue.h"
#include "app/document/SetDocument.h"
#include "app/document/UsageRecorder.h"
#include "app/document/UserDefaults.h"
#include "app/live/LiveTick.h"
#include "app/timeline/TimelineCanvas.h"
#include "app/timeline/TimelineFocus.h"
#include "app/visuals/VisualsController.h"
#include "config/AppConfig.h"
#include "config/JsonCoding.h"
#include "engine/MIDIControlInput.h"
#include "engine/MIDISetupObserver.h"
#include "feed/HostTime.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

const QString MIDIMappingsModel::bindingsKey = QStringLiteral("midiMappings");
const QString MIDIMappingsModel::forwardingKey = QStringLiteral("midiForwardingRoutes");
const QString MIDIMappingsModel::toleranceKey = QStringLiteral("midiForwardingStepTolerance");

namespace {

QString mappingsText(const char* text) { return QCoreApplication::translate("MIDIMappings", text); }

QString unavailable(const QString& reason) {
    return mappingsText(QT_TRANSLATE_NOOP("MIDIMappings", "MIDI is not available: %1")).arg(reason);
}

// Coalesced moves run at most this often: once per live tick.
constexpr double tickSeconds = LiveTick::intervalMilliseconds / 1000.0;

// `newer` after `older`, as one move of the same control: an absolute control ends where
// `newer` stands, coming from where it stood before `older`; relative steps add up.
std::optional<MIDIControlMove> joined(const MIDIControlMove& older, const MIDIControlMove& newer) {
    const auto* olderTo = std::get_if<MIDIControlMove::To>(&older.motion);
    const auto* newerTo = std::get_if<MIDIControlMove::To>(&newer.motion);
    if (olderTo && newerTo) return MIDIControlMove::to(newerTo->position, olderTo->from ? olderTo->from : newerTo->from);
    const auto* olderBy = std::get_if<MIDIControlMove::By>(&older.motion);
    const auto* newerBy = std::get_if<MIDIControlMove::By>(&newer.motion);
    if (!olderBy || !newerBy) return std::nullopt;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(olderBy->steps, newerBy->steps, &sum))
        sum = newerBy->steps > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return MIDIControlMove::by(sum);
}

QByteArray written(const Json& json) { return QByteArray::fromStdString(JsonCoding::write(json)); }

}  // namespace

MIDIMappingsModel::Setup MIDIMappingsModel::Setup::standard() {
    Setup setup;
    setup.defaults = &UserDefaults::standard();
    setup.link = EngineLink::shared();
    setup.destinations = [] { return DeviceSettings::shared().midiDestinations(); };
    setup.visuals = [] { return &VisualsController::shared(); };
    setup.surroundings = [] { return MIDIAction::Surroundings::shared(); };
    setup.monotonicNow = [] { return HostTime::now(); };
    setup.routesStartEngine = true;
    return setup;
}

MIDIMappingsModel::MIDIMappingsModel(Setup setup, QObject* parent)
    : QObject(parent), MIDIMappings(setup.link), setup_(std::move(setup)), tickTimer_(new QTimer(this)) {
    readStored();
    tickTimer_->setSingleShot(true);
    tickTimer_->setTimerType(Qt::PreciseTimer);
    connect(tickTimer_, &QTimer::timeout, this, &MIDIMappingsModel::applyPendingMoves);
    connect(&MIDIServerQueue::shared(), &MIDIServerQueue::answersChanged, this, &MIDIMappingsModel::showError);
    showError();
}

MIDIMappingsModel::~MIDIMappingsModel() {
    // Closing their clients are calls into the server.
    MIDIServerQueue::shared().release(std::move(input_));
    MIDIServerQueue::shared().release(std::move(setupObserver_));
}

void MIDIMappingsModel::readStored() {
    const UserDefaults& defaults = *setup_.defaults;
    // Record by record: one that is malformed or outside MIDI's ranges is left out alone and
    // kept as it was stored, the others load. A list that cannot be read as one is kept as
    // text, behind the others: one more record that reads as none.
    if (std::optional<UnreadJson::Read> stored = defaults.record(bindingsKey, Json::value_t::array)) {
        const std::string recordKey = bindingsKey.toStdString();
        if (stored->record.is_array())
            for (const Json& record : stored->record) {
                try {
                    bindings_.push_back(JsonCoding::decodeAs<MIDIBinding>(record, recordKey));
                } catch (const std::exception&) {
                    stored->unread.keepElement(record);
                }
            }
        keptBindings_ = std::move(stored->unread);
    }
    if (std::optional<UnreadJson::Read> stored = defaults.record(forwardingKey, Json::value_t::array)) {
        // With no array there are no pairs: the text stands alone at the end, as a source
        // without its route would.
        if (stored->record.is_array()) forwarding_ = MIDIForwarding::readTableLeniently(stored->record, stored->unread);
        keptRoutes_ = std::move(stored->unread);
    }
    leftOut_ = keptBindings_.count() + (keptRoutes_.elementCount() + 1) / 2 + (keptRoutes_.keepsWhole() ? 1 : 0);
    // A share outside 0...0.5 acts as the nearest end of it in the engine: it is read as that.
    const std::optional<double> tolerance = defaults.number(toleranceKey);
    forwardingTolerance_ = tolerance && std::isfinite(*tolerance) ? std::clamp(*tolerance, 0.0, maxForwardingTolerance)
                                                                 : AppConfig::current().sync.forwardTolerance;
    if (leftOut_ > 0)
        std::fprintf(stderr,
                     "Ravelmint: %zu stored MIDI binding(s) or forwarding route(s) could not be read and are left out; "
                     "they stay stored in %s, behind the others (a list that cannot be read as a list, as text), so no edit "
                     "erases them\n",
                     leftOut_, defaults.fileName().toLocal8Bit().constData());
}

// ---- Stored fields

void MIDIMappingsModel::setBindings(std::vector<MIDIBinding> bindings) {
    const bool changed = bindings != bindings_;
    bindings_ = std::move(bindings);
    // The records that could not be read stay stored behind the others.
    Json list(bindings_);
    keptBindings_.restore(list);
    setup_.defaults->set(bindingsKey, written(list));
    if (changed) Q_EMIT bindingsChanged();
    applyForwarding();
}

void MIDIMappingsModel::setForwarding(MIDIForwarding::Table forwarding) {
    storeForwarding(std::move(forwarding));
    applyForwarding();
}

void MIDIMappingsModel::storeForwarding(MIDIForwarding::Table forwarding) {
    const bool changed = forwarding != forwarding_;
    forwarding_ = std::move(forwarding);
    Json table = MIDIForwarding::writeTable(forwarding_);
    keptRoutes_.restore(table);
    setup_.defaults->set(forwardingKey, written(table));
    if (changed) Q_EMIT forwardingChanged();
    // No route is on: nothing waits.
    if (forwarding_.empty()) setForwardingWaits(std::nullopt);
}

void MIDIMappingsModel::setForwardingTolerance(double tolerance) {
    const bool changed = tolerance != forwardingTolerance_;
    forwardingTolerance_ = tolerance;
    setup_.defaults->set(toleranceKey, tolerance);
    if (changed) Q_EMIT forwardingToleranceChanged();
    applyForwarding();
}

void MIDIMappingsModel::setSources(std::vector<MIDISource> sources) {
    if (sources == sources_) return;
    sources_ = std::move(sources);
    Q_EMIT sourcesChanged();
}

void MIDIMappingsModel::setError(std::optional<QString> error) {
    reason_ = std::move(error);
    showError();
}

void MIDIMappingsModel::showError() {
    std::optional<QString> shown = MIDIServerQueue::shared().answers() ? reason_ : MIDIServerQueue::notAnsweringText();
    if (shown == error_) return;
    error_ = std::move(shown);
    Q_EMIT errorChanged();
}

void MIDIMappingsModel::setForwardingWaits(std::optional<QString> waits) {
    if (waits == forwardingWaits_) return;
    forwardingWaits_ = std::move(waits);
    Q_EMIT forwardingWaitsChanged();
}

void MIDIMappingsModel::applyForwarding() {
    if (sendForwarding().reached) setForwardingWaits(std::nullopt);
}

void MIDIMappingsModel::forwardStarting() {
    if (forwarding_.empty() || !setup_.routesStartEngine) {
        applyForwarding();
        return;
    }
    // The engine starts off the main thread; the routes follow once it answers.
    const QPointer<MIDIMappingsModel> self(this);
    sendForwardingStarting([self] { return !self.isNull(); }, [self](const Sending& sending) {
        if (sending.reached)
            self->setForwardingWaits(std::nullopt);
        else if (sending.failure && !self->forwarding_.empty())
            self->setForwardingWaits(mappingsText(QT_TRANSLATE_NOOP("MIDIMappings", "Forwarding waits for the audio engine: %1"))
                                         .arg(QString::fromStdString(*sending.failure)));
    });
}

void MIDIMappingsModel::setLearner(Learner learner) {
    learner_ = std::move(learner);
    if (!learner_) learnedValues_.clear();
}

// ---- Start

void MIDIMappingsModel::start() {
    if (!started_) {
        // Stored routes forward from launch on, not only once a set has played.
        started_ = true;
        if (!forwarding_.empty()) forwardStarting();
    }
    if (input_ || opening_) return;
    opening_ = true;
    // What the queue's thread made of it: the input and the observer with the sources, or why
    // MIDI is not available.
    struct Opened {
        std::shared_ptr<MIDIControlInput> input;
        std::shared_ptr<MIDISetupObserver> observer;
        std::vector<MIDISource> sources;
        std::optional<std::string> failure;
    };
    const QPointer<MIDIMappingsModel> weak(this);
    MIDIServerQueue::shared().call<Opened>(
        [weak, executor = setup_.mainThread] {
            Opened opened;
            try {
                opened.input = std::make_shared<MIDIControlInput>(
                    [weak](const MIDIControlEvent& event, double hostTime) {
                        if (weak) weak->handle(event, hostTime);
                    },
                    executor);
                opened.observer = std::make_shared<MIDISetupObserver>(
                    [weak] {
                        if (weak) weak->setupChanged();
                    },
                    executor,
                    [weak](const std::string& reason) {
                        if (weak) weak->serverLost(reason);
                    },
                    // A server that runs no cycle may have stopped answering: a listing tells.
                    [weak](bool) {
                        if (weak) weak->listSources();
                    });
                opened.sources = MIDISource::all();
            } catch (const std::exception& failure) {
                opened.failure = failure.what();
            }
            return opened;
        },
        [weak](Opened opened) {
            if (!weak) {
                MIDIServerQueue::shared().release(std::move(opened.input));
                MIDIServerQueue::shared().release(std::move(opened.observer));
                return;
            }
            MIDIMappingsModel& self = *weak;
            self.opening_ = false;
            // Without the observer the input stays and events are handled; without the input
            // a later start tries again.
            self.input_ = std::move(opened.input);
            self.setupObserver_ = std::move(opened.observer);
            if (opened.failure) {
                self.setError(unavailable(QString::fromStdString(*opened.failure)));
                return;
            }
            self.setError(std::nullopt);
            self.setSources(std::move(opened.sources));
        });
}

void MIDIMappingsModel::setupChanged() {
    // The first change after a loss is the server answering again.
    if (serverLost_) {
        serverLost_ = false;
        setError(std::nullopt);
    }
    listSources();
}

void MIDIMappingsModel::listSources() {
    const QPointer<MIDIMappingsModel> weak(this);
    MIDIServerQueue::shared().call<std::vector<MIDISource>>(
        [input = input_] {
            std::vector<MIDISource> sources = MIDISource::all();
            if (input) input->connectSources();
            return sources;
        },
        [weak](std::vector<MIDISource> sources) {
            // A listing that began before the server went away lists what is gone.
            if (weak && !weak->serverLost_) weak->setSources(std::move(sources));
        });
}

void MIDIMappingsModel::serverLost(const std::string& reason) {
    // As at a start without a server: nothing is present, and the tab says why. The clients
    // stay and wait for a server to answer again.
    serverLost_ = true;
    setSources({});
    setError(unavailable(QString::fromStdString(reason)));
}

std::optional<std::string> MIDIMappingsModel::sourceName(std::int32_t source) const {
    const auto found = std::find_if(sources_.begin(), sources_.end(), [&](const MIDISource& s) { return s.id == source; });
    if (found == sources_.end()) return std::nullopt;
    return found->displayName;
}

// ---- Editing

MIDIBinding* MIDIMappingsModel::binding(const MIDIControl& control) {
    const auto found = std::find_if(bindings_.begin(), bindings_.end(), [&](const MIDIBinding& b) { return b.control == control; });
    return found == bindings_.end() ? nullptr : &*found;
}

void MIDIMappingsModel::add(const MIDIControl& control) {
    if (binding(control) != nullptr) return;
    MIDIBinding made;
    made.control = control;
    // As it is stored: a port name that is not UTF-8 is kept as it reads back.
    made.device = JsonCoding::validUtf8(
        sourceName(control.source).value_or(mappingsText(QT_TRANSLATE_NOOP("MIDIMappings", "Disconnected Device")).toStdString()));
    made.mode = MIDIControlMode::absolute;
    std::vector<MIDIBinding> bindings = bindings_;
    bindings.insert(bindings.begin(), std::move(made));
    setBindings(std::move(bindings));
    UsageRecorder::current().use("midi_mapping");
}

void MIDIMappingsModel::changeBinding(const MIDIControl& control, const std::function<void(MIDIBinding&)>& change) {
    if (binding(control) == nullptr) return;
    std::vector<MIDIBinding> bindings = bindings_;
    change(*std::find_if(bindings.begin(), bindings.end(), [&](const MIDIBinding& b) { return b.control == control; }));
    setBindings(std::move(bindings));
}

void MIDIMappingsModel::setAction(std::optional<MIDIAction> action, const MIDIControl& control) {
    changeBinding(control, [&](MIDIBinding& b) { b.action = action; });
}

void MIDIMappingsModel::setMode(MIDIControlMode mode, const MIDIControl& control) {
    changeBinding(control, [&](MIDIBinding& b) { b.mode = mode; });
}

void MIDIMappingsModel::setQuantize(std::optional<MIDIButtonQuantize> quantize, const MIDIControl& control) {
    changeBinding(control, [&](MIDIBinding& b) { b.quantize = quantize; });
}

void MIDIMappingsModel::setTranspose(std::int64_t semitones, const MIDIControl& control) {
    semitones = std::clamp(semitones, -MIDIBinding::maxTranspose, MIDIBinding::maxTranspose);
    changeBinding(control, [&](MIDIBinding& b) { b.transpose = semitones == 0 ? std::nullopt : std::optional(semitones); });
}

void MIDIMappingsModel::setForwarding(std::optional<std::int32_t> destination, std::int32_t source) {
    MIDIForwarding::Table forwarding = forwarding_;
    if (!destination) {
        forwarding.erase(source);
    } else {
        const auto present = forwarding.find(source);
        const std::optional<MIDIQuantize> quantize = present == forwarding.end() ? std::nullopt : present->second.quantize;
        forwarding[source] = MIDIForwarding{*destination, quantize};
    }
    storeForwarding(std::move(forwarding));
    // Switched on: it forwards from now on, or says why it waits.
    if (destination)
        forwardStarting();
    else
        applyForwarding();
}

void MIDIMappingsModel::remove(const std::set<MIDIControl>& controls) {
    std::vector<MIDIBinding> kept;
    std::set<std::int32_t> removedFrom;
    for (const MIDIBinding& b : bindings_) {
        if (controls.count(b.control) == 0) kept.push_back(b);
        else removedFrom.insert(b.control.source);
    }
    setBindings(std::move(kept));
    // A source whose last binding went now loses its route; a route of a source that had no
    // binding before stays, since the user removed nothing of it.
    for (const MIDIBinding& b : bindings_) removedFrom.erase(b.control.source);
    MIDIForwarding::Table forwarding;
    for (const auto& [source, route] : forwarding_)
        if (removedFrom.count(source) == 0) forwarding.emplace(source, route);
    setForwarding(std::move(forwarding));
}

// ---- Routes

std::vector<MIDIRoute> MIDIMappingsModel::routes() const {
    std::vector<MIDIRoute> routes;
    for (const auto& [source, forwarded] : forwarding_) {
        MIDIRoute route{source, forwarded.destination, forwarded.quantize, {}};
        for (const MIDIBinding& b : bindings_) {
            if (b.control.source != source) continue;
            const bool buttonLike = b.isButtonLike();
            if (!buttonLike && !b.transpose) continue;
            MIDIForwardedControl control;
            if (buttonLike) {
                if (!b.quantize)
                    control.quantize = forwarded.quantize;
                else if (const auto* grid = std::get_if<MIDIQuantize>(&b.quantize->value))
                    control.quantize = *grid;
            }
            control.transpose = b.transpose.value_or(0);
            // A stored list holding a control twice lists its first binding, the one events run.
            route.controls.emplace(b.control, control);
        }
        routes.push_back(std::move(route));
    }
    return routes;
}

// ---- Events

bool MIDIMappingsModel::isEcho(std::int32_t source) const {
    if (forwarding_.empty()) return false;
    const std::optional<std::string> name = sourceName(source);
    if (!name) return false;
    const std::vector<MIDIDestination> destinations = setup_.destinations ? setup_.destinations() : std::vector<MIDIDestination>{};
    for (const auto& [from, route] : forwarding_) {
        const auto destination = std::find_if(destinations.begin(), destinations.end(),
                                              [&, to = route.destination](const MIDIDestination& d) { return d.id == to; });
        if (destination != destinations.end() && destination->displayName == *name) return true;
    }
    return false;
}

void MIDIMappingsModel::handle(const MIDIControlEvent& event, std::optional<double> hostTime) {
    if (isEcho(event.control.source)) return;
    std::optional<std::int64_t> previous;
    if (const auto found = values_.find(event.control); found != values_.end()) previous = found->second;
    values_[event.control] = event.value;
    if (learner_) {
        learn(event, learner_);
        return;
    }
    if (forwarding_.count(event.control.source) > 0) return;
    const auto found = std::find_if(bindings_.begin(), bindings_.end(), [&](const MIDIBinding& b) { return b.control == event.control; });
    if (found == bindings_.end()) return;
    const std::optional<MIDIAction> action = found->effectiveAction();
    if (!action) return;
    // The action may change the bindings (nothing does today): run it on a copy.
    const MIDIBinding binding = *found;
    run(binding, *action, event, previous, hostTime);
}

void MIDIMappingsModel::run(const MIDIBinding& binding, const MIDIAction& action, const MIDIControlEvent& event,
                            std::optional<std::int64_t> previous, std::optional<double> hostTime) {
    const bool buttonLike = binding.isButtonLike();
    if (action.slot()) {
        if (buttonLike) return;
        queueMove({event.control, action, binding.mode.move(event, previous), false, nullptr, nullptr, nullptr});
        return;
    }
    SetDocument* target = document.data();
    if (target == nullptr) return;
    if (!buttonLike) {
        // Whether a move continues the one before is a matter of when the events came, not of
        // when the tick runs them, nor of when the main thread got to them: a main thread held
        // up for a while must not split one gesture into two undo steps.
        const double now = hostTime ? *hostTime : setup_.monotonicNow ? setup_.monotonicNow() : HostTime::now();
        const bool continuing = lastMove_ && lastMove_->control == event.control && now - lastMove_->time < continuationSeconds;
        lastMove_ = LastMove{event.control, now};
        queueMove({event.control, action, binding.mode.move(event, previous), continuing, target, timeline, focus});
    } else if (event.isPress(previous)) {
        applyPendingMoves();
        const MIDIAction::Surroundings surroundings = setup_.surroundings ? setup_.surroundings() : MIDIAction::Surroundings{};
        action.perform(*target, timeline.data(), focus.data(), surroundings);
    }
}

void MIDIMappingsModel::queueMove(PendingMove move) {
    const auto same = std::find_if(pending_.begin(), pending_.end(), [&](const PendingMove& p) { return p.control == move.control; });
    std::optional<MIDIControlMove> both;
    if (same != pending_.end() && same->action == move.action && same->document == move.document) both = joined(same->move, move.move);
    if (both) {
        same->move = *both;
        same->continuing = same->continuing && move.continuing;
    } else {
        // The control's binding or the window's set changed meanwhile: what waits runs first.
        if (same != pending_.end()) applyPendingMoves();
        pending_.push_back(std::move(move));
    }
    const double now = setup_.monotonicNow ? setup_.monotonicNow() : HostTime::now();
    if (!lastTick_ || now - *lastTick_ >= tickSeconds) {
        applyPendingMoves();
    } else if (!tickTimer_->isActive()) {
        const double wait = *lastTick_ + tickSeconds - now;
        tickTimer_->start(std::max(1, int(std::ceil(wait * 1000))));
    }
}

void MIDIMappingsModel::applyPendingMoves() {
    tickTimer_->stop();
    if (pending_.empty()) return;
    lastTick_ = setup_.monotonicNow ? setup_.monotonicNow() : HostTime::now();
    // An action may bring in more events (none does today): they wait for the next tick.
    const std::vector<PendingMove> moves = std::exchange(pending_, {});
    for (const PendingMove& move : moves) apply(move);
}

void MIDIMappingsModel::apply(const PendingMove& move) {
    if (const std::optional<VisualsSlot> slot = move.action.slot()) {
        if (VisualsController* visuals = setup_.visuals ? setup_.visuals() : nullptr) visuals->move(*slot, move.move, visualsTravel);
        return;
    }
    // The set the moves were meant for has gone (or the window shows another).
    if (move.document.isNull() || move.document != document) return;
    const MIDIAction::Surroundings surroundings = setup_.surroundings ? setup_.surroundings() : MIDIAction::Surroundings{};
    move.action.move(move.move, *move.document, move.timeline.data(), move.focus.data(), move.continuing, surroundings);
}

void MIDIMappingsModel::learn(const MIDIControlEvent& event, const Learner& learner) {
    const MIDIControl& control = event.control;
    if (binding(control) == nullptr) {
        add(control);
        if (control.kind == MIDIControlKind::controlChange) learnedValues_[control] = {};
    }
    if (const auto found = learnedValues_.find(control); found != learnedValues_.end()) {
        std::vector<std::int64_t>& values = found->second;
        values.push_back(event.value);
        if (values.size() > learnedValueCount) values.erase(values.begin(), values.end() - std::ptrdiff_t(learnedValueCount));
        if (const std::optional<MIDIControlMode> mode = MIDIControlMode::guess(values)) setMode(*mode, control);
    }
    // The learner may end learning: it is called last, through its own copy.
    const Learner report = learner;
    report(control);
}
