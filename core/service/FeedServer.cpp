#include "service/FeedServer.h"

#include "feed/Feed.h"
#include "feed/FeedMessage.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace {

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

void FeedServer::publish(const FeedShow& show, const std::optional<FeedState>& state) {
    std::lock_guard lock(mutex_);
    if (show.revision != context_.show.revision) context_.show = show;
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

    std::string hello, state;
    std::unordered_map<const MessageSocket*, std::vector<const std::string*>> showFor;
    try {
        hello = frameOf(FeedMessage{FeedMessage::Hello{Feed::version}});
        state = frameOf(FeedMessage{FeedMessage::State{copy.state}});
        for (const Reader& reader : copy.readers) showFor[reader.socket.get()] = showFrames(copy.show, reader.sentShow);
    } catch (const std::exception&) {
        // A value that cannot be written (a NaN) is skipped for this pass; the readers stay
        // and get the next publication.
        return;
    }

    std::unordered_map<const MessageSocket*, std::int64_t> served;
    for (const Reader& reader : copy.readers) {
        try {
            if (!reader.sentShow) reader.socket->sendBody(hello);
            for (const std::string* frame : showFor[reader.socket.get()]) reader.socket->sendBody(*frame);
            reader.socket->sendBody(state);
            served[reader.socket.get()] = copy.show.revision;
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

std::vector<const std::string*> FeedServer::showFrames(const FeedShow& show, std::optional<std::int64_t> held) {
    if (held == show.revision) return {};
    // Only the changes still kept are worth keeping written.
    std::erase_if(changeFrames_, [&](const auto& frame) {
        return std::none_of(show.changes.begin(), show.changes.end(), [&](const auto& change) { return change.first == frame.first; });
    });
    const auto next = held ? std::find_if(show.changes.begin(), show.changes.end(),
                                          [&](const auto& change) { return change.first == *held + 1; })
                           : show.changes.end();
    // Every change from the held revision on is kept (they follow each other): those go.
    if (next != show.changes.end() && show.changes.back().first == show.revision) {
        std::vector<const std::string*> frames;
        for (auto change = next; change != show.changes.end(); ++change) {
            auto written = changeFrames_.find(change->first);
            if (written == changeFrames_.end())
                written = changeFrames_.emplace(change->first, frameOf(FeedMessage{FeedMessage::ShowChange{*change->second}})).first;
            frames.push_back(&written->second);
        }
        return frames;
    }
    if (!wholeShow_ || wholeShow_->first != show.revision) {
        const std::optional<ShowTimeline> timeline = show.timeline ? std::optional<ShowTimeline>(*show.timeline) : std::nullopt;
        wholeShow_.emplace(show.revision, frameOf(FeedMessage{FeedMessage::Show{timeline}}));
    }
    return {&wholeShow_->second};
}
