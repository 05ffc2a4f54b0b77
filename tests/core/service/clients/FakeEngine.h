#pragma once

#include "fixtures/Waiting.h"
#include "feed/MessageSocket.h"
#include "feed/SocketListener.h"
#include "protocol/EngineEnvelope.h"
#include "protocol/EngineMessage.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Gives every blocking read on `socket` a time limit, so a test that waits for a frame that
// never comes fails instead of hanging.
inline void limitReads(MessageSocket& socket, double seconds = 5) {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(seconds);
    timeout.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(timeout.tv_sec)) * 1e6);
    ::setsockopt(socket.descriptor(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

using Fixtures::secondsSince;

// Waits up to `seconds` for `condition`, polling every millisecond.
inline bool eventually(const std::function<bool()>& condition, double seconds = 5) {
    return Fixtures::waitFor(condition, seconds);
}

// The engine's side of one engine-socket connection, spoken through the real framing: the
// test accepts the client, reads its envelopes and answers (or not) as the case needs.
class FakeEngine {
public:
    explicit FakeEngine(const std::string& path) : listener_(path) {}

    // Takes the next client; its reads are time-limited.
    std::shared_ptr<MessageSocket> accept() {
        auto connection = listener_.accept();
        limitReads(*connection);
        return connection;
    }

    static EngineEnvelope nextEnvelope(MessageSocket& connection) {
        std::optional<EngineEnvelope> envelope = connection.receive<EngineEnvelope>();
        if (!envelope) throw std::runtime_error("the client ended the connection");
        return *envelope;
    }

    static void reply(MessageSocket& connection, std::int64_t id, EngineReply reply) {
        connection.send(EngineMessage{EngineMessage::Reply{id, std::move(reply)}});
    }

private:
    SocketListener listener_;
};
