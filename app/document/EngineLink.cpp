#include "app/document/EngineLink.h"

#include "config/FileUrl.h"
#include "config/MainThread.h"
#include "engine/EngineBuild.h"
#include "feed/EngineSocket.h"
#include "feed/HostTime.h"
#include "platform/Processes.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <variant>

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

std::shared_ptr<EngineClient> EngineLink::heldClient() {
    if (client_ && client_->isClosed()) lose();
    return client_;
}

std::shared_ptr<EngineClient> EngineLink::connected() {
    if (auto held = heldClient()) return held;
    return open();
}

std::shared_ptr<EngineClient> EngineLink::connectedStarting() {
    if (auto held = heldClient()) return held;
    const Attempt first = attempt();
    if (first.client) return first.client;
    // A listener that took the connection but never answered would stay behind the new
    // engine, perhaps still playing where nobody can reach it: end it first.
    if (first.unresponsive) Processes::end(*first.unresponsive, unresponsiveGrace);

    launch();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(setup_.config.launchTimeout);
    const auto pause = std::chrono::duration<double>(setup_.config.stateInterval);
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) throw Failure(Failure::Case::didNotStart);
        if (auto client = open()) return client;
        std::this_thread::sleep_for(pause);
    }
}

void EngineLink::launch() {
    process_ = Processes::launchDetached(
        setup_.executable, {setup_.executable, setup_.socketPath, setup_.feedSocketPath, setup_.tapSocketPath});
}

std::shared_ptr<EngineClient> EngineLink::open() { return attempt().client; }

EngineLink::Attempt EngineLink::attempt() {
    const Uuid connection = Uuid::random();
    const std::weak_ptr<EngineLink> weak = weak_from_this();
    std::shared_ptr<EngineClient> client;
    try {
        client = std::make_shared<EngineClient>(
            setup_.socketPath,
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
    } catch (const std::exception&) {
        return {};  // no engine listens there
    }

    EngineReply reply;
    try {
        reply = client->request(EngineRequest{EngineRequest::Hello{}}, setup_.config.replyTimeout);
    } catch (const EngineClient::Failure& failure) {
        client->close();
        Attempt failed;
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
        build = EngineBuild::identity(FileUrl::fromPath(setup_.executable));
    } catch (const std::exception&) {
        // Without the program's identity no running engine counts as this build.
    }
    if (build && *build == hello->build) {
        client_ = client;
        connection_ = connection;
        midiError_ = hello->midiError;
        return {client, std::nullopt};
    }

    // Another build: it is told to quit and not waited for.
    try {
        client->request(EngineRequest{EngineRequest::Quit{}}, setup_.config.replyTimeout);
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
