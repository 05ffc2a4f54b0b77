#include "app/document/EngineLink.h"

#include "config/FileUrl.h"
#include "config/MainThread.h"
#include "engine/EngineBuild.h"
#include "feed/EngineSocket.h"
#include "feed/HostTime.h"
#include "platform/Processes.h"

#include <QCoreApplication>

#include <QEventLoop>
#include <QMetaObject>

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

// How long a listener that does not answer hello gets to end after SIGTERM, and again after
// SIGKILL.
constexpr double unresponsiveGrace = 1.0;

}  // namespace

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

double EngineLink::hostTime() const { return setup_.hostTime(); }

// The start or look under way: its outcome, filled in by its thread, and the main thread's
// waiters.
struct EngineLink::Start {
    bool launches = false;
    std::mutex mutex;
    bool done = false;  // under mutex
    Outcome outcome;    // under mutex, final once done
    std::vector<Waiter> waiting;  // main thread only
};

std::shared_ptr<EngineClient> EngineLink::heldClient() {
    if (client_ && client_->isClosed()) lose();
    return client_;
}

std::optional<pid_t> EngineLink::knownUnresponsive() {
    if (unresponsive_ && Processes::isGone(*unresponsive_)) unresponsive_.reset();
    return unresponsive_;
}

std::shared_ptr<EngineClient> EngineLink::connected() {
    if (auto held = heldClient()) return held;
    // The attempt under way answers for this one.
    if (start_) return nullptr;
    return open();
}

std::shared_ptr<EngineClient> EngineLink::connectedStarting() {
    if (auto held = heldClient()) return held;
    bool told = false;
    std::shared_ptr<EngineClient> client;
    std::exception_ptr launchError;
    enlist({true, [&](std::shared_ptr<EngineClient> made, std::optional<std::string>, std::exception_ptr error) {
                told = true;
                client = std::move(made);
                launchError = std::move(error);
            }});
    // The window stays drawn and the program's jobs run while the engine starts; user input
    // waits, so nothing the user does acts on a start half done.
    while (!told && start_) {
        const std::shared_ptr<Start> start = start_;
        bool done;
        {
            std::lock_guard lock(start->mutex);
            done = start->done;
        }
        if (done) {
            // Its queued job may come later, or never without an event loop.
            finishStart();
            continue;
        }
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (client) return client;
    if (launchError) std::rethrow_exception(launchError);
    throw Failure(Failure::Case::didNotStart);
}

void EngineLink::startInBackground(Started done) {
    enlist({true, [done = std::move(done)](std::shared_ptr<EngineClient> client, std::optional<std::string> failure,
                                           std::exception_ptr) { done(std::move(client), std::move(failure)); }});
}

void EngineLink::openInBackground(Opened done) {
    enlist({false, [done = std::move(done)](std::shared_ptr<EngineClient> client, std::optional<std::string>,
                                            std::exception_ptr) { done(std::move(client)); }});
}

void EngineLink::enlist(Waiter waiter) {
    if (auto held = heldClient()) {
        waiter.done(held, std::nullopt, nullptr);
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
        waiter.done(nullptr, std::nullopt, nullptr);
        return;
    }
    if (const std::optional<pid_t> skipped = knownUnresponsive(); skipped && made->client->peer().pid == *skipped) {
        made->client->close();
        waiter.done(nullptr, std::nullopt, nullptr);
        return;
    }
    begin(false, std::move(waiter), std::move(made));
}

void EngineLink::begin(bool launches, Waiter waiter, std::optional<Connection> first) {
    start_ = std::make_shared<Start>();
    start_->launches = launches;
    start_->waiting.push_back(std::move(waiter));
    std::thread([start = start_, setup = setup_, weak = weak_from_this(), skipped = knownUnresponsive(), launches,
                 first = std::move(first)] {
        Outcome outcome = started(setup, weak, skipped, launches, first);
        {
            std::lock_guard lock(start->mutex);
            start->outcome = std::move(outcome);
            start->done = true;
        }
        MainThread::post([weak, start] {
            const auto link = weak.lock();
            if (link && link->start_ == start) link->finishStart();
        });
        // Wakes a `connectedStarting` that waits for events.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [] {}, Qt::QueuedConnection);
    }).detach();
}

void EngineLink::finishStart() {
    const std::shared_ptr<Start> start = std::exchange(start_, nullptr);
    Outcome outcome;
    {
        std::lock_guard lock(start->mutex);
        outcome = start->outcome;
    }
    if (outcome.launched) process_ = outcome.launched;
    unresponsive_ = outcome.unresponsive;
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
        try {
            std::rethrow_exception(outcome.launchError);
        } catch (const std::exception& error) {
            failure = error.what();
        }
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
            waiter.done(client, failure, outcome.launchError);
        else
            waiter.done(client, std::nullopt, nullptr);
    }
    for (Waiter& waiter : launching) enlist(std::move(waiter));
}

EngineLink::Outcome EngineLink::started(const Setup& setup, const std::weak_ptr<EngineLink>& link,
                                        std::optional<pid_t> skipped, bool launches, std::optional<Connection> first) {
    Outcome outcome;
    outcome.attempt = first ? greet(setup, *first, skipped) : attemptAt(setup, link, skipped);
    if (outcome.attempt.client) return outcome;
    if (!launches) {
        // A look ends nothing: the listener that did not answer is only remembered.
        outcome.unresponsive = outcome.attempt.unresponsive;
        return outcome;
    }
    // A listener that took the connection but never answered would stay behind the new
    // engine, perhaps still playing where nobody can reach it: end it first.
    if (const std::optional<pid_t> hung = outcome.attempt.unresponsive)
        if (!Processes::end(*hung, unresponsiveGrace)) outcome.unresponsive = hung;

    try {
        outcome.launched = Processes::launchDetached(
            setup.executable, {setup.executable, setup.socketPath, setup.feedSocketPath, setup.tapSocketPath});
    } catch (...) {
        outcome.launchError = std::current_exception();
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(setup.config.launchTimeout);
    const auto pause = std::chrono::duration<double>(setup.config.stateInterval);
    while (std::chrono::steady_clock::now() < deadline) {
        outcome.attempt = attemptAt(setup, link, std::nullopt);
        if (outcome.attempt.client) return outcome;
        std::this_thread::sleep_for(pause);
    }
    // Nothing of this build answered: the program launched for it must not stay behind, still
    // holding the sockets or waiting for ever; it is ended and reaped.
    Processes::end(*outcome.launched, unresponsiveGrace);
    outcome.attempt = {};
    return outcome;
}

std::shared_ptr<EngineClient> EngineLink::open() {
    const Attempt attempt = attemptAt(setup_, weak_from_this(), knownUnresponsive());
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
            });
        return Connection{std::move(client), connection};
    } catch (const std::exception&) {
        return std::nullopt;  // no engine listens there, or none that takes connections
    }
}

EngineLink::Attempt EngineLink::attemptAt(const Setup& setup, const std::weak_ptr<EngineLink>& weak,
                                          std::optional<pid_t> skipped) {
    const std::optional<Connection> made = connectAt(setup, weak);
    if (!made) return {};
    return greet(setup, *made, skipped);
}

EngineLink::Attempt EngineLink::greet(const Setup& setup, const Connection& made, std::optional<pid_t> skipped) {
    const std::shared_ptr<EngineClient>& client = made.client;
    Attempt failed;
    if (skipped && client->peer().pid == *skipped) {
        // It did not answer before: asking again would only wait as long once more.
        client->close();
        failed.unresponsive = skipped;
        return failed;
    }

    EngineReply reply;
    try {
        reply = client->request(EngineRequest{EngineRequest::Hello{}}, setup.config.replyTimeout);
    } catch (const EngineClient::Failure& failure) {
        client->close();
        if (failure.failureCase == EngineClient::Failure::Case::timedOut) failed.unresponsive = client->peer().pid;
        return failed;
    }
    const auto* hello = std::get_if<EngineReply::Outcome::Hello>(&reply.outcome.value);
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
    if (build && *build == hello->build) return {client, made.connection, hello->midiError, std::nullopt};

    // Another build: it is told to quit and not waited for.
    try {
        client->request(EngineRequest{EngineRequest::Quit{}}, setup.config.replyTimeout);
    } catch (const std::exception&) {
    }
    client->close();
    return {};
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

void EngineLink::shutDown() {
    isQuitting_ = true;
    if (const auto held = heldClient()) {
        try {
            held->request(EngineRequest{EngineRequest::Quit{}}, setup_.config.replyTimeout);
        } catch (const std::exception&) {
        }
    }
}

bool mainPlayerPlays(const EngineLink* link) {
    if (link == nullptr) return false;
    const std::shared_ptr<EngineClient> client = link->client();
    if (!client) return false;
    const std::optional<EngineState> state = client->state();
    return state && state->main && state->main->isPlaying;
}
