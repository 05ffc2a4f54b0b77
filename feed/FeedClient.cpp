#include "feed/FeedClient.h"

#include "feed/Feed.h"
#include "feed/FeedMessage.h"

#include <pthread.h>

#include <thread>
#include <variant>

FeedClient::Failure::Failure(Case c, std::int64_t announcedVersion)
    : std::runtime_error("The engine speaks feed version " + std::to_string(announcedVersion) + "."),
      failureCase(c),
      version(announcedVersion) {}

FeedClient::FeedClient(const std::string& socketPath, CloseHandler onClose) : shared_(std::make_shared<Shared>()) {
    // Made on the main thread: an engine that stopped taking connections is not waited for.
    shared_->socket = MessageSocket::connect(socketPath, 0);
    std::thread(read, shared_, std::move(onClose)).detach();
}

std::shared_ptr<const ShowTimeline> FeedClient::show() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->latest.show;
}

std::optional<FeedState> FeedClient::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->latest.state;
}

bool FeedClient::isClosed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->latest.isClosed;
}

void FeedClient::close() { shared_->socket->shutDown(); }

void FeedClient::read(std::shared_ptr<Shared> shared, CloseHandler onClose) {
    // "Ravelmint feed connection", cut to the 15 characters Linux keeps.
    pthread_setname_np(pthread_self(), "Ravelmint feed");
    std::optional<Failure> failure;
    for (;;) {
        std::optional<FeedMessage> message;
        try {
            message = shared->socket->receive<FeedMessage>();
        } catch (const std::exception&) {
            break;  // a read error, an oversized frame or a body that does not decode
        }
        if (!message) break;
        if (const auto* hello = std::get_if<FeedMessage::Hello>(&message->value)) {
            if (hello->version != Feed::version) {
                failure = Failure(Failure::Case::unsupportedVersion, hello->version);
                break;
            }
        } else if (auto* show = std::get_if<FeedMessage::Show>(&message->value)) {
            auto timeline = show->timeline ? std::make_shared<const ShowTimeline>(std::move(*show->timeline)) : nullptr;
            std::lock_guard lock(shared->mutex);
            shared->latest.show = std::move(timeline);
        } else if (const auto* change = std::get_if<FeedMessage::ShowChange>(&message->value)) {
            std::shared_ptr<const ShowTimeline> held;
            {
                std::lock_guard lock(shared->mutex);
                held = shared->latest.show;
            }
            // The reader's show is the one the change was made from; one that does not fit
            // means the stream is broken, and a new connection starts with the whole show.
            if (!held) break;
            auto changed = std::make_shared<ShowTimeline>(*held);
            if (!change->change.applyTo(*changed)) break;
            std::lock_guard lock(shared->mutex);
            shared->latest.show = std::move(changed);
        } else if (auto* state = std::get_if<FeedMessage::State>(&message->value)) {
            std::lock_guard lock(shared->mutex);
            shared->latest.state = std::move(state->state);
        }
    }
    shared->socket->shutDown();
    {
        std::lock_guard lock(shared->mutex);
        shared->latest.isClosed = true;
    }
    if (onClose) onClose(failure);
}
