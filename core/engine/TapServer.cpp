#include "engine/TapServer.h"

#include <pthread.h>
#include <sys/socket.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

static_assert(std::numeric_limits<float>::is_iec559, "the tap stream carries IEEE floats");

namespace {

void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The stream is little-endian whatever the processor.
void toLittleEndian(std::span<float> samples) {
    if constexpr (std::endian::native == std::endian::big) {
        for (float& sample : samples) sample = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<std::uint32_t>(sample)));
    }
}

// Reads one byte; none at the end of the stream or on any error.
std::optional<std::byte> receiveByte(MessageSocket& socket) {
    std::byte byte{};
    try {
        if (socket.receiveInto(std::span(&byte, 1))) return byte;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

TapServer::TapServer(std::string socketPath, std::shared_ptr<OutputTap> tap, AppConfig::Engine config)
    : listener_(std::move(socketPath)), tap_(std::move(tap)), config_(std::move(config)) {}

TapServer::~TapServer() { stop(); }

void TapServer::start() {
    acceptor_ = std::thread([this] { acceptReaders(); });
    sender_ = std::thread([this] { sendToReader(); });
}

void TapServer::stop() {
    if (stopped_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        if (reader_) reader_->shutDown();
        reader_.reset();
        tap_->setMode(OutputTap::Mode::none);
        // Connections that have not sent their opening byte yet end too.
        for (Connection& connection : connections_) connection.socket->shutDown();
    }
    readerArrived_.release();
    // Wakes a blocked accept (it then fails and the acceptor sees `stopped_`). Unlike a
    // connection to our own path, this cannot reach another listener that took the path over.
    ::shutdown(listener_.descriptor(), SHUT_RDWR);

    if (acceptor_.joinable()) acceptor_.join();
    if (sender_.joinable()) sender_.join();
    std::list<Connection> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (Connection& connection : connections) connection.thread.join();
}

void TapServer::acceptReaders() {
    while (std::shared_ptr<MessageSocket> connection =
               listener_.acceptUntil([this] { return stopped_.load(); }, config_.stateInterval)) {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            connection->shutDown();
            return;
        }
        joinFinishedConnections();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([this, connection, finished] {
            serve(connection);
            *finished = true;
        });
        connections_.push_back({std::move(connection), std::move(thread), std::move(finished)});
    }
}

void TapServer::joinFinishedConnections() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (*it->finished) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void TapServer::serve(std::shared_ptr<MessageSocket> connection) {
    const std::optional<std::byte> opening = receiveByte(*connection);
    if (!opening || (*opening != std::byte{0} && *opening != std::byte{1})) {
        connection->shutDown();
        return;
    }
    // A reader that stays connected but stops draining must not hold the sender (and a muted
    // device) for ever: a send that times out ends that reader like any failed send.
    connection->setSendTimeout(sendTimeout);
    std::shared_ptr<MessageSocket> previous;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            connection->shutDown();
            return;
        }
        tap_->setMode(*opening == std::byte{1} ? OutputTap::Mode::listenAndMute : OutputTap::Mode::listen);
        previous = std::exchange(reader_, connection);
    }
    // The previous reader's own thread then sees its end and, no longer the reader, leaves
    // the mode alone.
    if (previous) previous->shutDown();
    readerArrived_.release();

    while (receiveByte(*connection)) {
    }

    connection->shutDown();
    std::lock_guard lock(mutex_);
    if (reader_ == connection) {
        reader_.reset();
        tap_->setMode(OutputTap::Mode::none);
    }
}

void TapServer::sendToReader() {
    pthread_setname_np(pthread_self(), "Ravelmint tap");
    std::vector<float> buffer(static_cast<std::size_t>(2 * tap_->capacity));
    std::shared_ptr<MessageSocket> previous;
    while (!stopped_) {
        std::shared_ptr<MessageSocket> reader;
        {
            std::lock_guard lock(mutex_);
            reader = reader_;
        }
        if (!reader) {
            previous.reset();
            readerArrived_.acquire();
            continue;
        }
        if (reader != previous) tap_->startAtWritePosition();
        previous = reader;

        const std::int64_t frames = tap_->take(buffer);
        if (frames > 0) {
            const std::span<float> piece(buffer.data(), static_cast<std::size_t>(2 * frames));
            toLittleEndian(piece);
            try {
                reader->sendBytes(std::as_bytes(piece));
            } catch (const std::exception&) {
                // Its serve thread sees the end and clears the reader and the mode.
                reader->shutDown();
            }
        }
        sleepSeconds(config_.tapSendInterval);
    }
}
