#include "service/EngineServer.h"

#include "feed/HostTime.h"
#include "service/FeedServer.h"
#include "service/PlaybackEngine.h"
#include "protocol/EngineEnvelope.h"
#include "protocol/EngineMessage.h"

#include <chrono>
#include <sys/socket.h>
#include <utility>

EngineServer::EngineServer(const std::string& socketPath, const std::string& feedSocketPath,
                           std::shared_ptr<PlaybackEngine> engine, AppConfig::Engine config, std::function<void()> onExit)
    : listener_(std::make_unique<SocketListener>(socketPath)),
      feed_(std::make_unique<FeedServer>(feedSocketPath, config)),
      context_{std::move(engine), nullptr, HostTime::now()},
      config_(std::move(config)),
      onExit_(std::move(onExit)) {}

EngineServer::~EngineServer() {
    stop();
    if (acceptor_.joinable()) acceptor_.join();
    if (publisher_.joinable()) publisher_.join();
    std::list<Connection> connections;
    {
        std::lock_guard lock(connectionsMutex_);
        connections.swap(connections_);
    }
    for (Connection& connection : connections)
        if (connection.thread.joinable()) connection.thread.join();
}

void EngineServer::start() {
    feed_->start();
    acceptor_ = std::jthread([this] { acceptClients(); });
    publisher_ = std::jthread([this] { publishState(); });
}

template <typename Message>
void EngineServer::sendOrDrop(MessageSocket& socket, const Message& message) {
    try {
        socket.send(message);
    } catch (...) {
        // A failed or timed-out send may have left half a frame behind; the connection is
        // unusable, and its serve loop sees it end as if the application had left.
        socket.shutDown();
    }
}

void EngineServer::acceptClients() {
    while (std::shared_ptr<MessageSocket> connection =
               listener_->acceptUntil([this] { return isStopped(); }, config_.stateInterval)) {
        try {
            connection->setSendTimeout(sendTimeout);
        } catch (...) {
            continue;
        }
        std::shared_ptr<MessageSocket> previous;
        {
            std::lock_guard lock(contextMutex_);
            // stop() may have run completely since the check above: never serve a stopped engine.
            if (isStopped()) {
                connection->shutDown();
                return;
            }
            previous = std::exchange(context_.client, connection);
        }
        if (previous) previous->shutDown();

        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->finished->load()) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back(Connection{std::jthread([this, connection, finished] {
                                              serve(connection);
                                              finished->store(true);
                                          }),
                                          finished});
    }
}

void EngineServer::serve(std::shared_ptr<MessageSocket> connection) {
    for (;;) {
        std::optional<EngineEnvelope> envelope;
        try {
            envelope = connection->receive<EngineEnvelope>();
        } catch (...) {
            // A frame that is not a request (or an oversized one, or a socket error) ends the
            // connection without a reply.
        }
        if (!envelope) break;
        {
            std::lock_guard lock(contextMutex_);
            // A replaced connection still reads what was queued before its shutdown; none of
            // that may act on the engine under the new client.
            if (context_.client != connection) break;
            EngineReply reply{context_.engine->handle(envelope->request), {}};
            reply.state = context_.engine->state();
            sendOrDrop(*connection, EngineMessage{EngineMessage::Reply{envelope->id, std::move(reply)}});
        }
        if (std::holds_alternative<EngineRequest::Quit>(envelope->request.value)) {
            stopAndExit();
            return;
        }
    }
    std::lock_guard lock(contextMutex_);
    if (context_.client == connection) {
        context_.client.reset();
        context_.lastClient = HostTime::now();
    }
}

void EngineServer::publishState() {
    while (!isStopped()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(config_.stateInterval));
        if (isStopped()) return;
        bool idle = false;
        {
            std::lock_guard lock(contextMutex_);
            PlaybackEngine& engine = *context_.engine;
            engine.tick();
            feed_->publish(engine.feedShow(), engine.feedState());
            if (!context_.client) {
                idle = !engine.isPlaying() && HostTime::now() - context_.lastClient >= config_.idleExit;
            } else {
                for (auto& [output, failure] : engine.takeOutputFailures())
                    sendOrDrop(*context_.client, EngineMessage{EngineMessage::OutputFailed{output, failure}});
                for (UnreadableFile& file : engine.takeUnreadableFiles())
                    sendOrDrop(*context_.client, EngineMessage{EngineMessage::Unreadable{std::move(file.file), std::move(file.reason)}});
                sendOrDrop(*context_.client, EngineMessage{EngineMessage::State{engine.state()}});
            }
        }
        if (idle) {
            stopAndExit();
            return;
        }
    }
}

void EngineServer::stopAndExit() {
    // A quit and an idle cycle may race; only the one that stops the server runs the hook.
    if (stopServing() && onExit_) onExit_();
}

void EngineServer::stop() { stopServing(); }

void EngineServer::withEngine(const std::function<void(PlaybackEngine&)>& work) {
    std::lock_guard lock(contextMutex_);
    work(*context_.engine);
}

bool EngineServer::stopServing() {
    if (stopped_.exchange(true, std::memory_order_acq_rel)) return false;
    std::shared_ptr<MessageSocket> client;
    {
        std::lock_guard lock(contextMutex_);
        context_.engine->handle(EngineRequest{EngineRequest::Reset{}});
        client = std::exchange(context_.client, nullptr);
        if (client) client->shutDown();
    }
    feed_->stop();
    // Wakes the accept loop by shutting the listening socket down (accept then fails and the
    // loop sees `stopped`), never by connecting to the socket path: another engine may already
    // listen there, and a connection would knock out its client.
    ::shutdown(listener_->descriptor(), SHUT_RDWR);
    return true;
}
