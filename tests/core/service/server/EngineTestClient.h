#pragma once

// A plain application-side connection to an engine socket for the service suites: it numbers
// requests, skips the pushed state and output-failure messages while it waits for a reply,
// and never waits longer than a few seconds for anything.

#include "feed/MessageSocket.h"
#include "protocol/EngineEnvelope.h"
#include "protocol/EngineMessage.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

class EngineTestClient {
public:
    // Connects, retrying for up to `seconds` while nobody listens at the path yet.
    explicit EngineTestClient(const std::string& path, double seconds = 5) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            try {
                socket = MessageSocket::connect(path);
                break;
            } catch (const std::system_error&) {
                if (std::chrono::steady_clock::now() > until) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        timeval timeout{3, 0};
        ::setsockopt(socket->descriptor(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    // Sends one request and returns its reply; pushed messages met meanwhile are kept in
    // `pushed`. Throws when the connection ends first or nothing comes within 3 s.
    EngineReply request(const EngineRequest& request) {
        const std::int64_t id = send(request);
        for (;;) {
            std::optional<EngineMessage> message = socket->receive<EngineMessage>();
            if (!message) throw std::runtime_error("the engine closed the connection");
            if (auto* reply = std::get_if<EngineMessage::Reply>(&message->value)) {
                EXPECT_EQ(reply->id, id);
                return reply->reply;
            }
            pushed.push_back(*message);
        }
    }

    std::int64_t send(const EngineRequest& request) {
        socket->send(EngineEnvelope{++lastID, request});
        return lastID;
    }

    // Reads until the engine ends the connection and returns the replies read meanwhile.
    // Fails the test when the connection is still open after 3 s.
    std::vector<EngineMessage::Reply> repliesUntilClosed() {
        std::vector<EngineMessage::Reply> replies;
        try {
            while (std::optional<EngineMessage> message = socket->receive<EngineMessage>())
                if (auto* reply = std::get_if<EngineMessage::Reply>(&message->value)) replies.push_back(*reply);
        } catch (const std::system_error& error) {
            ADD_FAILURE() << "the connection did not end: " << error.what();
        }
        return replies;
    }

    std::shared_ptr<MessageSocket> socket;
    std::int64_t lastID = 0;
    std::vector<EngineMessage> pushed;
};

// Request builders.
inline EngineRequest hello() { return {EngineRequest::Hello{}}; }
inline EngineRequest createMain(const FileUrl& set) { return {EngineRequest::CreateMain{set}}; }
inline EngineRequest createMonitor() { return {EngineRequest::CreateMonitor{}}; }
inline EngineRequest quit() { return {EngineRequest::Quit{}}; }
inline EngineRequest reset() { return {EngineRequest::Reset{}}; }
template <typename Command>
EngineRequest command(const Uuid& player, Command c) {
    return {EngineRequest::Player{player, PlayerCommand{std::move(c)}}};
}

// The id of a `created` outcome; fails the test for any other outcome.
inline Uuid createdID(const EngineReply& reply) {
    if (auto* created = std::get_if<EngineReply::Outcome::Created>(&reply.outcome.value)) return created->id;
    ADD_FAILURE() << "expected a created outcome, got " << Json(reply.outcome).dump();
    return {};
}

inline bool isDone(const EngineReply& reply) {
    return std::holds_alternative<EngineReply::Outcome::Done>(reply.outcome.value);
}

// The failure of a `failed` outcome, absent for any other outcome.
inline std::optional<EngineFailure> failureOf(const EngineReply& reply) {
    if (auto* failed = std::get_if<EngineReply::Outcome::Failed>(&reply.outcome.value)) return failed->failure;
    return std::nullopt;
}
