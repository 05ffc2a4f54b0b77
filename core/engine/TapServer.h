#pragma once

#include "config/AppConfig.h"
#include "engine/OutputTap.h"

#include "feed/MessageSocket.h"
#include "feed/SocketListener.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

// The engine's server on the tap socket: streams the output tap to one reader at a time.
//
// A reader opens with one byte: 0 to listen, 1 to listen and have the engine's device output
// muted; any other byte, or none, closes the connection and changes nothing. Whatever the
// reader sends after that byte is ignored; the end of its stream ends the connection and
// puts the tap back to `Mode::none`. A new reader replaces the current one (whose connection
// is shut down), sets the mode from its own byte and hears only audio written after it was
// picked up. The stream is raw: little-endian 32-bit IEEE floats, interleaved left, right, at
// the tap's rate, without header or framing, sent in pieces of whole frames about every
// `tapSendInterval`.
//
// Threads: an acceptor, one short-lived thread per connection that reads the opening byte
// and waits for the connection's end, and the sender "Ravelmint tap", which drains the tap.
class TapServer {
public:
    // Seconds a send to the reader may block before that reader is dropped.
    static constexpr double sendTimeout = 0.5;

    // Listens on `socketPath` (a socket file left there is replaced). Throws the listener's
    // POSIX error. Nothing runs before `start`.
    TapServer(std::string socketPath, std::shared_ptr<OutputTap> tap, AppConfig::Engine config);
    // Stops the server and waits for its threads.
    ~TapServer();
    TapServer(const TapServer&) = delete;
    TapServer& operator=(const TapServer&) = delete;

    // Starts accepting readers and sending. Call once.
    void start();

    // Disconnects every reader, sets the tap's mode to none and ends all threads of the
    // server (waiting for them). Later calls do nothing. Not to be called from the server's
    // own threads.
    void stop();

    const std::string& path() const { return listener_.path(); }

private:
    struct Connection {
        std::shared_ptr<MessageSocket> socket;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void acceptReaders();
    void serve(std::shared_ptr<MessageSocket> connection);
    void sendToReader();
    void joinFinishedConnections();  // with `mutex_` held

    SocketListener listener_;
    std::shared_ptr<OutputTap> tap_;
    const AppConfig::Engine config_;

    std::mutex mutex_;  // guards `reader_`, `connections_` and the tap's mode
    std::shared_ptr<MessageSocket> reader_;
    std::list<Connection> connections_;

    std::counting_semaphore<> readerArrived_{0};
    std::atomic<bool> stopped_{false};
    std::thread acceptor_;
    std::thread sender_;
};
