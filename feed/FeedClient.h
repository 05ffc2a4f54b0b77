#pragma once

#include "feed/FeedState.h"
#include "feed/MessageSocket.h"
#include "feed/ShowTimeline.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

// One reading connection to the engine's feed socket. A reader thread keeps the latest show
// and state the engine sent and checks the feed version of its hello; the owner reads them at
// any time (the visuals, once per frame: a short lock, a shared show and a copy of the state,
// no I/O).
//
// The connection ends when the engine ends or resets it, a frame cannot be read or decoded,
// a show change does not fit the show held, the engine announces another feed version, or
// `close()` is called. Then `onClose` runs once
// on the reader thread; the last show and state stay readable. The reader thread holds the
// connection until it ends, also when the client object is destroyed first.
class FeedClient {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Case {
            unsupportedVersion,  // the engine announced `version`, not ours
        };
        Failure(Case c, std::int64_t version);
        Case failureCase;
        std::int64_t version;

        friend bool operator==(const Failure& a, const Failure& b) {
            return a.failureCase == b.failureCase && a.version == b.version;
        }
    };

    // Called once per client on its reader thread when the connection has ended: no failure
    // for an ordinary end, `unsupportedVersion` when the engine speaks another feed version.
    using CloseHandler = std::function<void(const std::optional<Failure>& failure)>;

    // Connects to the feed socket at `socketPath` and starts the reader thread. Throws the
    // POSIX error of the failed connection (no engine, or no feed socket yet, or EAGAIN for an
    // engine that takes no connections and whose queue of pending ones is full: never waits).
    FeedClient(const std::string& socketPath, CloseHandler onClose);
    FeedClient(const FeedClient&) = delete;
    FeedClient& operator=(const FeedClient&) = delete;

    // The latest show; none before one came or when the engine holds none. Shared, never
    // changed: a new show or change replaces it.
    std::shared_ptr<const ShowTimeline> show() const;
    // The latest play state; absent before one came or when the engine has no main player.
    std::optional<FeedState> state() const;
    // True once the reader has ended.
    bool isClosed() const;

    // Shuts the connection down; the reader ends as at an ordinary end.
    void close();

private:
    struct Latest {
        std::shared_ptr<const ShowTimeline> show;
        std::optional<FeedState> state;
        bool isClosed = false;
    };
    struct Shared {
        std::shared_ptr<MessageSocket> socket;
        mutable std::mutex mutex;
        Latest latest;
    };

    static void read(std::shared_ptr<Shared> shared, CloseHandler onClose);

    std::shared_ptr<Shared> shared_;
};
