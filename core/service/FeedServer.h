#pragma once

#include "feed/FeedState.h"
#include "feed/MessageSocket.h"
#include "feed/ShowChange.h"
#include "feed/ShowTimeline.h"
#include "feed/SocketListener.h"
#include "config/AppConfig.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The show as the feed sends it: the engine's show (none without one), a revision that counts
// its changes, and the latest changes that led to it, each with the revision it made (oldest
// first; at most a few).
struct FeedShow {
    std::shared_ptr<const ShowTimeline> timeline;
    std::int64_t revision = 0;
    std::vector<std::pair<std::int64_t, std::shared_ptr<const ShowChange>>> changes;
};

// The engine's end of the feed socket: pushes the loaded set's show and the main player's
// play state to any number of readers (the visuals). The engine server creates and starts it
// and calls `publish` from its state publisher every state interval.
//
// Every `stateInterval` one sending pass greets each new reader with hello (the feed
// version), the show and the state, and sends every other reader the state, preceded by what
// changed in the show since that reader last got it: the changes themselves while the server
// still has every one of them, else the whole show. Each show and change is written once,
// whatever the number of readers and passes. Sending happens outside the lock that
// `publish` takes, so publishing never waits on a socket; a reader whose send fails or stays
// blocked for `feedSendTimeout` is shut down and dropped, and holds the others up at most
// that long.
class FeedServer {
public:
    // Listens on `socketPath` (a stale socket file there is replaced). Throws the POSIX error
    // of the failing socket step. `config` supplies `stateInterval` (pass period and accept
    // back-off) and `feedSendTimeout`.
    FeedServer(const std::string& socketPath, const AppConfig::Engine& config);
    // Stops the server and waits for its threads.
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    // Starts the accepting and the sending thread. Call once.
    void start();

    // Stores what the next pass sends; any thread. A show of the revision stored is not sent
    // again; the state is sent every pass.
    void publish(const FeedShow& show, const std::optional<FeedState>& state);

    // Shuts every reader down, stops accepting and lets the sender end after its current
    // pass. A second call does nothing. Returns without waiting for the threads.
    void stop();

private:
    struct Reader {
        std::shared_ptr<MessageSocket> socket;
        std::optional<std::int64_t> sentShow;  // show revision last sent; absent: not greeted
    };
    struct Context {
        std::vector<Reader> readers;
        FeedShow show;
        std::optional<FeedState> state;
    };

    void acceptReaders();
    void sendToReaders();
    void sendOnePass();
    // The frames that bring a reader holding show revision `held` (none: a new reader) up to
    // `show`, written at most once each: the changes after `held` when all are kept, else the
    // whole show. Sender thread only.
    std::vector<const std::string*> showFrames(const FeedShow& show, std::optional<std::int64_t> held);

    // Frames already written, by the revision they bring a reader to (sender thread only).
    std::optional<std::pair<std::int64_t, std::string>> wholeShow_;
    std::map<std::int64_t, std::string> changeFrames_;

    SocketListener listener_;
    std::mutex mutex_;
    Context context_;
    AppConfig::Engine config_;
    std::atomic<bool> stopped_{false};
    std::jthread acceptor_;
    std::jthread sender_;
};
