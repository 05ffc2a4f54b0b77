#pragma once

#include "feed/MessageSocket.h"
#include "config/FileUrl.h"
#include "config/Uuid.h"
#include "protocol/EngineFailure.h"
#include "protocol/EngineReply.h"
#include "protocol/EngineRequest.h"
#include "protocol/EngineState.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// The application's end of the engine socket: one connection to a running engine. Any number
// of threads send requests and wait for their replies, matched by request id (1, 2, 3, … per
// connection); a reader thread takes the replies, keeps the latest engine state from replies
// and pushed state messages, and hands output failures to `onOutputFailure` and the files the
// engine could not read to `onUnreadable`.
//
// The connection ends once, for good: when the engine goes away or sends something that
// cannot be read, on `close()`, on a failed send or when a request times out (but for one
// given up as `busy`, see `request`). Then every
// waiting request throws `closed` at once, `onClose` runs, and later requests throw `closed`
// without sending. A client is never reopened; make a new one.
//
// The reader thread holds the connection and both callbacks until the connection ends, also
// when the client object is destroyed first: call `close()` to end it, and keep whatever the
// callbacks use alive until `onClose` has run.
class EngineClient {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Case {
            closed,    // "The audio engine is not running."
            timedOut,  // "The audio engine stopped answering."
            busy,      // "The audio engine is busy; it does what you asked when it answers."
        };
        explicit Failure(Case c);
        Case failureCase;

        friend bool operator==(const Failure& a, const Failure& b) { return a.failureCase == b.failureCase; }
    };

    // Called on the reader thread with the id of the player (or the engine's sync-pulse
    // output) whose output failed.
    using OutputFailureHandler = std::function<void(const Uuid& output, const EngineFailure& failure)>;
    // Called once on the reader thread when the connection has ended.
    using CloseHandler = std::function<void()>;
    // Called on the reader thread with a file of a set the engine could not read and why.
    using UnreadableHandler = std::function<void(const FileUrl& file, const std::string& reason)>;

    // The credentials of the process that listens at the engine socket, read once at connect.
    struct Peer {
        pid_t pid = 0;
        uid_t uid = 0;
        gid_t gid = 0;
        bool operator==(const Peer&) const = default;
    };

    // Connects to the engine socket at `socketPath` and starts the reader thread. Throws the
    // POSIX error of the failed connection (no engine listening there, or no socket file). A
    // listener running as another user is refused like a socket nobody listens on
    // (ECONNREFUSED), before anything is sent to it. Never waits: a listener that takes no
    // connections and whose queue of pending ones is full (a stopped engine) is refused with
    // EAGAIN.
    EngineClient(const std::string& socketPath, OutputFailureHandler onOutputFailure, CloseHandler onClose,
                 UnreadableHandler onUnreadable = {});
    ~EngineClient();
    EngineClient(const EngineClient&) = delete;
    EngineClient& operator=(const EngineClient&) = delete;

    // Sends `request` and waits at most `timeoutSeconds` for its reply. A reply whose outcome
    // is `failed` is returned, not thrown. Throws `closed` when the connection has ended, the
    // send fails or the connection ends while waiting; throws `timedOut` when no reply came
    // in time, and then closes the connection.
    //
    // With `patienceSeconds`, an engine that is only busy is not given up: when no reply came
    // in time but the engine's process runs (`peerRuns`) and it sent something on this
    // connection within the last `patienceSeconds`, the connection stays and `busy` is thrown.
    // The engine serves requests in order, so it still does what was asked; the reply, when it
    // comes, only brings its state (`owesReplies` until then). Only for requests whose reply
    // carries nothing the caller needs. Any thread.
    EngineReply request(const EngineRequest& request, double timeoutSeconds, double patienceSeconds = 0);

    // The latest engine state received (from a reply or a pushed state); absent until one came.
    std::optional<EngineState> state() const;

    // Who listens at the other end (the same user, always).
    const Peer& peer() const { return peer_; }

    // True once the connection has ended.
    bool isClosed() const;
    // Seconds since the engine last sent anything on this connection (since it was made, when
    // nothing came yet).
    double secondsSinceHeard() const;
    // True while a request given up as `busy` has not had its reply.
    bool owesReplies() const;
    // True while the listener holds its end of the connection and its process runs or waits
    // as usual: not stopped (SIGSTOP, a terminal's stop, a debugger) and not ended.
    bool peerRuns() const;
    // True while the listener still holds its end of the connection, as the socket says now
    // (not the reader thread, which may not have seen its end yet); false once either side
    // has ended it.
    bool peerHoldsConnection() const;

    // Shuts the connection down; the reader ends and runs the closing steps.
    void close();

private:
    struct Shared;
    struct Waiter;

    struct Handlers {
        OutputFailureHandler onOutputFailure;
        CloseHandler onClose;
        UnreadableHandler onUnreadable;
    };
    static void receive(std::shared_ptr<Shared> shared, Handlers handlers);

    std::shared_ptr<Shared> shared_;
    Peer peer_;
    std::atomic<std::int64_t> nextID_{0};
};
