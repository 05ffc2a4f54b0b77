#pragma once

// An engine on the other end of the link's socket for the link and player suites: it accepts
// every connection, records each request in order and answers as the test's script says,
// speaking the real framing (the helpers of the engine client suite's FakeEngine). It serves
// until it is destroyed, so a fixture declares it after everything its script reads: a
// request that comes during the fixture's teardown then still finds them.

#include "core/service/clients/FakeEngine.h"
#include "engine/EngineBuild.h"
#include "config/FileUrl.h"

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ScriptedEngine {
public:
    // The reply to one request, or none to leave it unanswered.
    using Script = std::function<std::optional<EngineReply>(const EngineRequest&)>;

    ScriptedEngine(const std::string& path, Script script) : listener_(path), script_(std::move(script)) {
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~ScriptedEngine() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            for (const auto& connection : connections_) connection->shutDown();
        }
        ::shutdown(listener_.descriptor(), SHUT_RDWR);
        acceptor_.join();
        for (std::thread& reader : readers_) reader.join();
    }

    // Answers hello with `build` (and `midiError`), quit and everything else with done; each
    // reply carries `state`.
    static Script answering(std::string build, std::optional<std::string> midiError = std::nullopt,
                            EngineState state = {}) {
        return [build, midiError, state](const EngineRequest& request) -> std::optional<EngineReply> {
            if (std::holds_alternative<EngineRequest::Hello>(request.value))
                return EngineReply{{EngineReply::Outcome::Hello{build, midiError}}, state};
            return EngineReply{{EngineReply::Outcome::Done{}}, state};
        };
    }

    // The build identity of the program at `path`, as a running engine of it reports.
    static std::string buildOf(const std::string& path) { return EngineBuild::identity(FileUrl::fromPath(path)); }

    std::vector<EngineRequest> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }
    std::size_t connectionCount() {
        std::lock_guard guard(lock_);
        return connections_.size();
    }

    // Sends `message` on the latest connection.
    void push(const EngineMessage& message) {
        std::shared_ptr<MessageSocket> latest;
        {
            std::lock_guard guard(lock_);
            if (!connections_.empty()) latest = connections_.back();
        }
        if (latest) latest->send(message);
    }

    // Ends every connection, as an engine that went away.
    void dropConnections() {
        std::lock_guard guard(lock_);
        for (const auto& connection : connections_) connection->shutDown();
    }

    void setScript(Script script) {
        std::lock_guard guard(lock_);
        script_ = std::move(script);
    }

private:
    void acceptLoop() {
        for (;;) {
            auto connection = listener_.acceptUntil(
                [this] {
                    std::lock_guard guard(lock_);
                    return stopping_;
                },
                0.01);
            if (!connection) return;
            std::lock_guard guard(lock_);
            connections_.push_back(connection);
            readers_.emplace_back([this, connection] { serve(connection); });
        }
    }

    void serve(const std::shared_ptr<MessageSocket>& connection) {
        for (;;) {
            EngineEnvelope envelope;
            try {
                envelope = FakeEngine::nextEnvelope(*connection);
            } catch (const std::exception&) {
                return;
            }
            Script script;
            {
                std::lock_guard guard(lock_);
                requests_.push_back(envelope.request);
                script = script_;
            }
            if (const std::optional<EngineReply> reply = script(envelope.request)) {
                try {
                    FakeEngine::reply(*connection, envelope.id, *reply);
                } catch (const std::exception&) {
                    return;
                }
            }
        }
    }

    SocketListener listener_;
    std::mutex lock_;
    bool stopping_ = false;
    Script script_;
    std::vector<EngineRequest> requests_;
    std::vector<std::shared_ptr<MessageSocket>> connections_;
    std::vector<std::thread> readers_;
    std::thread acceptor_;
};

// The kind of each request, in order ("hello", "quit", "player", ...).
inline std::vector<std::string> kindsOf(const std::vector<EngineRequest>& requests) {
    static const char* names[] = {"hello", "createMain", "createMonitor", "dropMonitor", "reset", "player",
                                  "show",  "sync",       "forward",       "quit",        "showUpdate"};
    std::vector<std::string> kinds;
    for (const EngineRequest& request : requests) kinds.emplace_back(names[request.value.index()]);
    return kinds;
}
