#include "service/FeedServer.h"

#include "feed/Feed.h"
#include "feed/FeedMessage.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace {

// The frames of one pass, written once and sent to every reader that needs them.
struct PassFrames {
    std::string hello;
    std::string show;
    std::string state;
};

std::string frameOf(const FeedMessage& message) { return JsonCoding::write(Json(message)); }

}  // namespace

FeedServer::FeedServer(const std::string& socketPath, const AppConfig::Engine& config)
    : listener_(socketPath), config_(config) {}

FeedServer::~FeedServer() {
    stop();
    // The jthreads join here, before the listener closes its socket.
    if (acceptor_.joinable()) acceptor_.join();
    if (sender_.joinable()) sender_.join();
}

void FeedServer::start() {
    acceptor_ = std::jthread([this] { acceptReaders(); });
    sender_ = std::jthread([this] { sendToReaders(); });
}

void FeedServer::publish(const std::optional<ShowTimeline>& show, const std::optional<FeedState>& state) {
    std::lock_guard lock(mutex_);
    if (show != context_.show) {
        context_.show = show;
        ++context_.showRevision;
    }
    context_.state = state;
}

void FeedServer::stop() {
    if (stopped_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        for (const Reader& reader : context_.readers) reader.socket->shutDown();
        context_.readers.clear();
    }
    // Wake the acceptor by shutting the listening socket down: a blocked accept then fails.
    // Connecting to our own path instead could reach another engine that has meanwhile taken
    // the path over, and would leave our acceptor waiting.
    ::shutdown(listener_.descriptor(), SHUT_RDWR);
}

void FeedServer::acceptReaders() {
    while (std::shared_ptr<MessageSocket> connection =
               listener_.acceptUntil([this] { return stopped_.load(); }, config_.stateInterval)) {
        connection->setSendTimeout(config_.feedSendTimeout);
        std::lock_guard lock(mutex_);
        // stop() may have emptied the list between the check above and here.
        if (stopped_) {
            connection->shutDown();
            return;
        }
        context_.readers.push_back(Reader{std::move(connection), std::nullopt});
    }
}

void FeedServer::sendToReaders() {
    while (!stopped_) {
        std::this_thread::sleep_for(std::chrono::duration<double>(config_.stateInterval));
        if (stopped_) return;
        sendOnePass();
    }
}

void FeedServer::sendOnePass() {
    Context copy;
    {
        std::lock_guard lock(mutex_);
        copy = context_;
    }
    if (copy.readers.empty()) return;

    PassFrames frames;
    try {
        frames.hello = frameOf(FeedMessage{FeedMessage::Hello{Feed::version}});
        frames.show = frameOf(FeedMessage{FeedMessage::Show{copy.show}});
        frames.state = frameOf(FeedMessage{FeedMessage::State{copy.state}});
    } catch (const std::exception&) {
        // A value that cannot be written (a NaN) is skipped for this pass; the readers stay
        // and get the next publication.
        return;
    }

    std::unordered_map<const MessageSocket*, std::int64_t> served;
    for (const Reader& reader : copy.readers) {
        try {
            if (!reader.sentShow) {
                reader.socket->sendBody(frames.hello);
                reader.socket->sendBody(frames.show);
            } else if (*reader.sentShow != copy.showRevision) {
                reader.socket->sendBody(frames.show);
            }
            reader.socket->sendBody(frames.state);
            served[reader.socket.get()] = copy.showRevision;
        } catch (const std::exception&) {
            reader.socket->shutDown();
        }
    }

    std::lock_guard lock(mutex_);
    std::vector<Reader> kept;
    kept.reserve(context_.readers.size());
    for (Reader& reader : context_.readers) {
        const bool tookPart = std::any_of(copy.readers.begin(), copy.readers.end(),
                                          [&](const Reader& r) { return r.socket == reader.socket; });
        if (!tookPart) {
            kept.push_back(std::move(reader));  // accepted during the pass: greeted next pass
            continue;
        }
        const auto found = served.find(reader.socket.get());
        if (found == served.end()) continue;  // a send failed: dropped
        reader.sentShow = found->second;
        kept.push_back(std::move(reader));
    }
    context_.readers = std::move(kept);
}
