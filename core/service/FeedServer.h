#pragma once

#include "feed/FeedState.h"
#include "feed/MessageSocket.h"
#include "feed/ShowTimeline.h"
#include "feed/SocketListener.h"
#include "config/AppConfig.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The engine's end of the feed socket: pushes the loaded set's show and the main player's
// play state to any number of readers (the visuals). The engine server creates and starts it
// and calls `publish` from its state publisher every state interval.
//
// Every `stateInterval` one sending pass greets each new reader with hello (the feed
// version), the show and the state, and sends every other reader the state, preceded by the
// show when it changed since that reader last got it. Sending happens outside the lock that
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

    // Stores what the next pass sends; any thread. A show equal to the one stored (two absent
    // shows included) is not sent again; the state is sent every pass.
    void publish(const std::optional<ShowTimeline>& show, const std::optional<FeedState>& state);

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
        std::optional<ShowTimeline> show;
        std::int64_t showRevision = 0;
        std::optional<FeedState> state;
    };

    void acceptReaders();
    void sendToReaders();
    void sendOnePass();

    SocketListener listener_;
    std::mutex mutex_;
    Context context_;
    AppConfig::Engine config_;
    std::atomic<bool> stopped_{false};
    std::jthread acceptor_;
    std::jthread sender_;
};
