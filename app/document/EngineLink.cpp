#include "app/document/EngineLink.h"

#include "config/FileUrl.h"
#include "config/MainThread.h"
#include "engine/EngineBuild.h"
#include "feed/EngineSocket.h"
#include "feed/HostTime.h"
#include "platform/Processes.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

// The threads that may still be ending a program (every start's, and the quit's ending of an
// engine that did not take the quit), counted so that the process's end can wait for them.
// Never destroyed: a thread left to finish alone may outlive every static of the process.
struct Enders {
    std::mutex mutex;
    std::condition_variable none;
    int running = 0;

    static Enders& shared() {
        static auto* enders = new Enders();
        return *enders;
    }
    void began() {
        std::lock_guard lock(mutex);
        ++running;
    }
    void ended() {
        {
            std::lock_guard lock(mutex);
            --running;
        }
        none.notify_all();
    }
};

}  // namespace

void EngineLink::finishEnding(double seconds) {
    Enders& enders = Enders::shared();
    std::unique_lock lock(enders.mutex);
    enders.none.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return enders.running == 0; });
}

EngineLink::Failure::Failure(Case c)
    : std::runtime_error(
          QCoreApplication::translate("EngineLink", QT_TRANSLATE_NOOP("EngineLink", "The audio engine did not start."))
              .toStdString()),
      failureCase(c) {}

EngineLink::Setup EngineLink::Setup::standard() {
    const AppConfig::Engine config = AppConfig::current().engine;
    Setup setup;
    setup.socketPath = EngineSocket::path(config.socketName);
    setup.feedSocketPath = EngineSocket::path(config.feedSocketName);
    setup.tapSocketPath = EngineSocket::path(config.tapSocketName);
    setup.executable = (QCoreApplication::applicationDirPath() + QStringLiteral("/RavelmintEngine")).toStdString();
    setup.config = config;
    return setup;
}

std::shared_ptr<EngineLink> EngineLink::shared() {
    // Never destroyed: callbacks of connection threads may still name it at exit.
    static auto* link = new std::shared_ptr<EngineLink>(make(Setup::standard()));
    return *link;
}

std::shared_ptr<EngineLink> EngineLink::make(Setup setup) {
    return std::shared_ptr<EngineLink>(new EngineLink(std::move(setup)));
}

EngineLink::EngineLink(Setup setup) : setup_(std::move(setup)) {
    if (!setup_.hostTime) setup_.hostTime = HostTime::now;
}

EngineLink::~EngineLink() { endStart(); }

double EngineLink::hostTime() const { return setup_.hostTime(); }

std::optional<pid_t> EngineLink::process() const {
    if (!process_) return std::nullopt;
    return process_->id();
}

// The start or look under way: its thread, its outcome, filled in by that thread, and the
// main thread's waiters. What a stop needs to cut short is kept here too.
struct EngineLink::Start {
    bool launches = false;
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable_any changed;  // the thread's pauses end at a stop; the stop's wait at `done`
    bool done = false;                    // under mutex
    Outcome outcome;                      // under mutex, final once done
    std::shared_ptr<EngineClient> asking;  // under mutex: the connection whose hello is awaited
    std::vector<Waiter> waiting;  // main thread only
    std::thread thread;           // main thread only: joined or detached before it is let go
};

std::shared_ptr<EngineClient> EngineLink::heldClient() {
    if (client_ && client_->isClosed()) lose();
    return client_;
}

std::shared_ptr<Processes::Process> EngineLink::knownUnresponsive() {
    if (unresponsive_ && unresponsive_->isGone()) unresponsive_.reset();
    return unresponsive_;
}

std::shared_ptr<EngineClient> EngineLink::connected() {
    if (auto held = heldClient()) return held;
    // The attempt under way answers for this one.
    if (start_) return nullptr;
    return open();
}

void EngineLink::connectedStarting(Started done) {
    enlist({true, std::move(done)});
}

void EngineLink::openInBackground(Opened done) {
    enlist({false, [done = std::move(done)](std::shared_ptr<EngineClient> client, std::optional<std::string>) {
                done(std::move(client));
            }});
}

void EngineLink::enlist(Waiter waiter) {
    // Quitting: nothing starts any more, and nobody is told.
    if (isQuitting_) return;
    if (auto held = heldClient()) {
        waiter.done(held, std::nullopt);
        return;
    }
    if (start_) {
        start_->waiting.push_back(std::move(waiter));
        return;
    }
    if (waiter.launches) {
        begin(true, std::move(waiter), std::nullopt);
        return;
    }
    // A look connects here, which never waits, so that without a listener (the usual case)
    // the answer comes at once; only hello is waited for beside the main thread.
    std::optional<Connection> made = connectAt(setup_, weak_from_this());
    if (!made) {
        waiter.done(nullptr, std::nullopt);
        return;
    }
    if (const auto skipped = knownUnresponsive(); skipped && made->client->peer().pid == skipped->id()) {
        made->client->close();
        waiter.done(nullptr, std::nullopt);
        return;
    }
    begin(false, std::move(waiter), std::move(made));
}

void EngineLink::begin(bool launches, Waiter waiter, std::optional<Connection> first) {
    start_ = std::make_shared<Start>();
    start_->launches = launches;
    start_->waiting.push_back(std::move(waiter));
    // The thread holds the start and copies of what it uses; the link only weakly.
    Enders::shared().began();
    start_->thread = std::thread([start = start_, setup = setup_, weak = weak_from_this(), skipped = knownUnresponsive(),
                                  launches, first = std::move(first)]() mutable {
        Outcome outcome = started(setup, weak, *start, skipped, launches, std::move(first));
        {
            std::lock_guard lock(start->mutex);
            start->outcome = std::move(outcome);
            start->done = true;
        }
        start->changed.notify_all();
        MainThread::post([weak, start] {
            const auto link = weak.lock();
            if (link && link->start_ == start) link->finishStart();
        });
        Enders::shared().ended();
    });
}

void EngineLink::endStart() {
    const std::shared_ptr<Start> start = std::exchange(start_, nullptr);
    if (!start) return;
    start->stop.request_stop();
    std::shared_ptr<EngineClient> asking;
    {
        std::lock_guard lock(start->mutex);
        asking = start->asking;
    }
    // Its hello waits no longer.
    if (asking) asking->close();
    bool done = false;
    {
        std::unique_lock lock(start->mutex);
        done = start->changed.wait_for(lock, std::chrono::duration<double>(stopWaitSeconds), [&] { return start->done; });
    }
    if (done) {
        start->thread.join();
        return;
    }
    // Still ending what it launched (a program that takes its grace to end, or has to be
    // killed): the thread finishes alone, and the process's end waits for it.
    start->thread.detach();
}

void EngineLink::finishStart() {
    const std::shared_ptr<Start> start = std::exchange(start_, nullptr);
    // It has handed its outcome over and ends.
    if (start->thread.joinable()) start->thread.join();
    Outcome outcome;
    {
        std::lock_guard lock(start->mutex);
        outcome = start->outcome;
    }
    if (outcome.launched) process_ = std::move(outcome.launched);
    unresponsive_ = std::move(outcome.unresponsive);
    std::shared_ptr<EngineClient> client;
    std::optional<std::string> failure;
    if (outcome.attempt.client) {
        if (client_ && !client_->isClosed()) {
            outcome.attempt.client->close();  // another connection came meanwhile
            client = client_;
        } else {
            client = adopt(outcome.attempt);
        }
    } else if (outcome.launchError) {
        failure = outcome.launchError;
    } else if (start->launches) {
        failure = Failure(Failure::Case::didNotStart).what();
    }
    // A look that found no engine launched none: who wants one gets a start of its own, once
    // everybody who only looked has been told.
    std::vector<Waiter> launching;
    for (Waiter& waiter : start->waiting) {
        if (!client && !start->launches && waiter.launches)
            launching.push_back(std::move(waiter));
        else if (waiter.launches)
            waiter.done(client, failure);
        else
            waiter.done(client, std::nullopt);
    }
    for (Waiter& waiter : launching) enlist(std::move(waiter));
}

EngineLink::Outcome EngineLink::started(const Setup& setup, const std::weak_ptr<EngineLink>& link, Start& start,
                                        std::shared_ptr<Processes::Process> skipped, bool launches,
                                        std::optional<Connection> first) {
    const std::stop_token stop = start.stop.get_token();
    // A stopped start comes to nothing: a connection it made is closed, an engine it launched
    // is ended (one it found running is left alone).
    const auto stopped = [&](Outcome& outcome) {
        if (outcome.attempt.client) outcome.attempt.client->close();
        if (outcome.launched) outcome.launched->end(endGraceSeconds);
        return Outcome{};
    };
    Outcome outcome;
    outcome.attempt = first ? greet(setup, *first, skipped, &start) : attemptAt(setup, link, skipped, &start);
    if (stop.stop_requested()) return stopped(outcome);
    if (outcome.attempt.client) return outcome;
    if (!launches) {
        // A look ends nothing: the listener that did not answer is only remembered.
        outcome.unresponsive = outcome.attempt.unresponsive;
        return outcome;
    }
    // A listener that took the connection but never answered would stay behind the new
    // engine, perhaps still playing where nobody can reach it: end it first.
    if (const std::shared_ptr<Processes::Process>& hung = outcome.attempt.unresponsive)
        if (!hung->end(endGraceSeconds)) outcome.unresponsive = hung;

    if (stop.stop_requested()) return stopped(outcome);
    try {
        outcome.launched = Processes::launchDetached(
            setup.executable, {setup.executable, setup.socketPath, setup.feedSocketPath, setup.tapSocketPath});
    } catch (const std::exception& error) {
        outcome.launchError = error.what();
        return outcome;
    }
    // An engine program that is alive is waited for: on a busy machine, or one without
    // real-time rights, its start takes seconds. One that has ended will never answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(setup.config.launchTimeout);
    const auto pause = std::chrono::duration<double>(setup.config.stateInterval);
    while (std::chrono::steady_clock::now() < deadline && !stop.stop_requested()) {
        const bool ended = outcome.launched->isGone();
        // Its last moment may have been an answer: looked at once more after its end.
        outcome.attempt = attemptAt(setup, link, nullptr, &start);
        if (stop.stop_requested()) break;
        if (outcome.attempt.client || ended) break;
        std::unique_lock lock(start.mutex);
        start.changed.wait_for(lock, stop, pause, [] { return false; });
    }
    if (outcome.attempt.client && !stop.stop_requested()) return outcome;
    if (stop.stop_requested()) return stopped(outcome);
    // Nothing of this build answered: the program launched for it must not stay behind, still
    // holding the sockets or waiting for ever; it is ended and reaped.
    outcome.launched->end(endGraceSeconds);
    outcome.attempt = {};
    return outcome;
}

std::shared_ptr<EngineClient> EngineLink::open() {
    const Attempt attempt = attemptAt(setup_, weak_from_this(), knownUnresponsive(), nullptr);
    if (attempt.unresponsive) unresponsive_ = attempt.unresponsive;
    return attempt.client ? adopt(attempt) : nullptr;
}

std::shared_ptr<EngineClient> EngineLink::adopt(const Attempt& attempt) {
    client_ = attempt.client;
    connection_ = attempt.connection;
    midiError_ = attempt.midiError;
    return client_;
}

std::optional<EngineLink::Connection> EngineLink::connectAt(const Setup& setup, const std::weak_ptr<EngineLink>& weak) {
    const Uuid connection = Uuid::random();
    try {
        auto client = std::make_shared<EngineClient>(
            setup.socketPath,
            [weak](const Uuid&, const EngineFailure& failure) {
                MainThread::post([weak, failure] {
                    const auto link = weak.lock();
                    if (link && link->onOutputFailure) link->onOutputFailure(failure);
                });
            },
            [weak, connection] {
                MainThread::post([weak, connection] {
                    if (const auto link = weak.lock()) link->closed(connection);
                });
            },
            [weak](const FileUrl& file, const std::string& reason) {
                MainThread::post([weak, file, reason] {
                    const auto link = weak.lock();
                    if (link && link->onUnreadable) link->onUnreadable(file, reason);
                });
            });
        return Connection{std::move(client), connection};
    } catch (const std::exception&) {
        return std::nullopt;  // no engine listens there, or none that takes connections
    }
}

EngineLink::Attempt EngineLink::attemptAt(const Setup& setup, const std::weak_ptr<EngineLink>& weak,
                                          const std::shared_ptr<Processes::Process>& skipped, Start* start) {
    const std::optional<Connection> made = connectAt(setup, weak);
    if (!made) return {};
    return greet(setup, *made, skipped, start);
}

EngineLink::Attempt EngineLink::greet(const Setup& setup, const Connection& made,
                                      const std::shared_ptr<Processes::Process>& skipped, Start* start) {
    const std::shared_ptr<EngineClient>& client = made.client;
    Attempt failed;
    if (skipped && client->peer().pid == skipped->id()) {
        // It did not answer before: asking again would only wait as long once more.
        client->close();
        failed.unresponsive = skipped;
        return failed;
    }

    if (start) {
        // Seen by a stop from now on; a stop that came before is seen here.
        std::lock_guard lock(start->mutex);
        start->asking = client;
        if (start->stop.stop_requested()) {
            client->close();
            return failed;
        }
    }
    // The listener, held while its connection is known to be open, so that one that never
    // answers can be ended without reaching a process that took over its id meanwhile.
    const std::shared_ptr<Processes::Process> listener =
        Processes::confirm(client->peer().pid, [&] { return client->peerHoldsConnection(); });
    std::optional<EngineReply> reply;
    try {
        reply = client->request(EngineRequest{EngineRequest::Hello{}}, setup.config.replyTimeout);
    } catch (const EngineClient::Failure& failure) {
        client->close();
        if (failure.failureCase == EngineClient::Failure::Case::timedOut) failed.unresponsive = listener;
    }
    if (start) {
        std::lock_guard lock(start->mutex);
        start->asking.reset();
    }
    if (!reply) return failed;
    const auto* hello = std::get_if<EngineReply::Outcome::Hello>(&reply->outcome.value);
    if (!hello) {
        client->close();
        return {};
    }

    std::optional<std::string> build;
    try {
        build = EngineBuild::identity(FileUrl::fromPath(setup.executable));
    } catch (const std::exception&) {
        // Without the program's identity no running engine counts as this build.
    }
    if (build && *build == hello->build) return {client, made.connection, hello->midiError, nullptr};

    // Another build: it is told to quit and not waited for.
    try {
        client->request(EngineRequest{EngineRequest::Quit{}}, setup.config.replyTimeout);
    } catch (const std::exception&) {
    }
    client->close();
    return {};
}

void EngineLink::awaitBusy(const std::shared_ptr<EngineClient>& client) {
    if (isQuitting_ || !client || client != client_) return;
    busy_ = client;
    if (!busyWatch_) {
        busyWatch_ = std::make_unique<QTimer>();
        busyWatch_->setInterval(busyLookMilliseconds);
        QObject::connect(busyWatch_.get(), &QTimer::timeout, [weak = weak_from_this()] {
            if (const auto link = weak.lock()) link->watchBusy();
        });
    }
    busyWatch_->start();
    if (onBusy) onBusy(Busy::awaited);
}

void EngineLink::watchBusy() {
    const std::shared_ptr<EngineClient> held = busy_;
    const auto endWatch = [this](std::optional<Busy> told) {
        busy_.reset();
        busyWatch_->stop();
        if (told && onBusy) onBusy(*told);
    };
    // Gone from the link (lost, replaced, quitting): its loss is told on its own.
    if (!held || held != client_ || held->isClosed() || isQuitting_) return endWatch(std::nullopt);
    if (!held->owesReplies()) return endWatch(Busy::answered);
    // Waited for while it runs and speaks; stopped, ended or silent for as long as a start may
    // take, it answers nothing any more.
    if (held->peerRuns() && held->secondsSinceHeard() < setup_.config.launchTimeout) return;
    endWatch(Busy::givenUp);
    held->close();
}

void EngineLink::lose() {
    std::optional<EngineState> last;
    if (client_) last = client_->state();
    client_.reset();
    connection_.reset();
    if (!isQuitting_ && onLost) onLost(last);
}

void EngineLink::closed(const Uuid& connection) {
    if (connection_ && *connection_ == connection && client_) lose();
}

std::shared_ptr<Processes::Process> EngineLink::peerOf(const std::shared_ptr<EngineClient>& held) {
    const std::shared_ptr<Processes::Process> own = process_ && !process_->isGone() ? process_ : nullptr;
    std::shared_ptr<Processes::Process> peer = own && own->id() == held->peer().pid
                                                   ? own
                                                   : Processes::confirm(held->peer().pid, [&] { return held->peerHoldsConnection(); });
    if (peer && peer->id() == ::getpid()) peer.reset();
    return peer;
}

void EngineLink::wakeStopped() {
    if (const auto held = heldClient())
        if (const auto peer = peerOf(held); peer && peer->isStopped()) peer->resume();
}

void EngineLink::shutDown() {
    isQuitting_ = true;
    endStart();
    // The engine this link launched, while it runs.
    std::shared_ptr<Processes::Process> own = process_ && !process_->isGone() ? process_ : nullptr;
    // What is left to end once the quit has been asked, and whether each took the quit.
    std::vector<std::pair<std::shared_ptr<Processes::Process>, bool>> ending;
    if (const auto held = heldClient()) {
        // The connected engine, held while its connection is known to be open, so that one that
        // does not take the quit can be ended without reaching a process that took over its id.
        std::shared_ptr<Processes::Process> peer = peerOf(held);
        bool took = false;
        // A stopped engine answers nothing: asking it would only hold the quit for the reply time-out.
        if (!peer || !peer->isStopped()) {
            try {
                held->request(EngineRequest{EngineRequest::Quit{}}, setup_.config.replyTimeout);
                took = true;
            } catch (const std::exception&) {
            }
        }
        // One found running that takes the quit ends by itself, as the quit asks.
        if (peer && (!took || peer == own)) ending.emplace_back(peer, took);
        if (peer == own) own.reset();
    }
    // Launched but not connected: its connection was lost when it stopped answering (a request
    // timed out on it), so it would never hear the quit.
    if (own) ending.emplace_back(own, false);
    if (const auto hung = knownUnresponsive(); hung && hung->id() != ::getpid()) ending.emplace_back(hung, false);
    // Each is ended beside the main thread, and the process's end waits for that: one that took
    // the quit is given its grace to end by itself first.
    for (const auto& each : ending) {
        Enders::shared().began();
        std::thread([process = each.first, took = each.second] {
            if (!took || !process->waitGone(endGraceSeconds)) process->end(endGraceSeconds);
            Enders::shared().ended();
        }).detach();
    }
}

bool mainPlayerPlays(const EngineLink* link) {
    if (link == nullptr) return false;
    const std::shared_ptr<EngineClient> client = link->client();
    if (!client) return false;
    const std::optional<EngineState> state = client->state();
    return state && state->main && state->main->isPlaying;
}
