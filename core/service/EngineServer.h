#pragma once

#include "feed/MessageSocket.h"
#include "feed/SocketListener.h"
#include "config/AppConfig.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class FeedServer;
class PlaybackEngine;

// The engine program's side of the engine socket. It serves one application at a time: each
// request frame runs on the playback engine under one engine-wide lock and is answered with
// its outcome and the engine state. A state publisher advances the engine every
// `stateInterval`, hands the show and the feed state to the feed server, pushes output
// failures and the engine state to the connected application, and ends serving once no client
// has been connected and nothing has played for `idleExit` seconds.
//
// A second connection replaces the first, which is shut down. A frame that does not decode
// as a request ends its connection without a reply. Sends to the application time out after
// `sendTimeout`; a send that fails shuts that connection down, so an application that stops
// reading is dropped as if it had left instead of stalling the engine.
//
// The server ends through `stop()` (after a quit request, or when idle), which resets the
// engine, drops the client, stops the feed server and wakes the accept loop, and then runs the
// exit hook. Must not be destroyed from within its own exit hook.
class EngineServer {
public:
    // Send time-out of the application's connection, in seconds.
    static constexpr double sendTimeout = 0.5;

    // Binds and listens on both sockets (each listener removes a stale socket file at its
    // path). Throws the POSIX error of a socket that cannot be set up; nothing is started.
    EngineServer(const std::string& socketPath, const std::string& feedSocketPath, std::shared_ptr<PlaybackEngine> engine,
                 AppConfig::Engine config, std::function<void()> onExit);
    // Stops serving (without running the exit hook) and waits for the server's threads.
    ~EngineServer();
    EngineServer(const EngineServer&) = delete;
    EngineServer& operator=(const EngineServer&) = delete;

    // Starts the feed server, the accept loop and the state publisher. Called once.
    void start();

    // Ends serving; any thread, effective once. Does not run the exit hook.
    void stop();

    bool isStopped() const { return stopped_.load(std::memory_order_acquire); }

    // Runs `work` on the engine under the engine lock, between requests and state cycles, also
    // once stopped; any thread but the server's own.
    void withEngine(const std::function<void(PlaybackEngine&)>& work);

private:
    struct Context {
        std::shared_ptr<PlaybackEngine> engine;
        std::shared_ptr<MessageSocket> client;
        double lastClient = 0;  // host time the server was made or the last client left
    };
    struct Connection {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void acceptClients();
    void serve(std::shared_ptr<MessageSocket> connection);
    void publishState();
    void stopAndExit();
    bool stopServing();
    template <typename Message>
    static void sendOrDrop(MessageSocket& socket, const Message& message);

    std::unique_ptr<SocketListener> listener_;
    std::unique_ptr<FeedServer> feed_;
    std::mutex contextMutex_;
    Context context_;
    AppConfig::Engine config_;
    std::function<void()> onExit_;
    std::atomic<bool> stopped_{false};

    std::mutex connectionsMutex_;
    std::list<Connection> connections_;
    std::jthread acceptor_;
    std::jthread publisher_;
};
