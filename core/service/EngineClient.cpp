#include "service/EngineClient.h"

#include "protocol/EngineEnvelope.h"
#include "protocol/EngineMessage.h"
#include "platform/Processes.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <system_error>
#include <mutex>
#include <thread>
#include <variant>

namespace {

const char* descriptionOf(EngineClient::Failure::Case c) {
    switch (c) {
        case EngineClient::Failure::Case::closed:
            return "The audio engine is not running.";
        case EngineClient::Failure::Case::timedOut:
            return "The audio engine stopped answering.";
        case EngineClient::Failure::Case::busy:
            return "The audio engine is busy; it does what you asked when it answers.";
    }
    return "";
}

// The wait of a request, kept within a day so the deadline cannot overflow; NaN and negative
// time-outs do not wait.
std::chrono::steady_clock::duration waitFor(double seconds) {
    const double bounded = seconds > 0 ? std::min(seconds, 86'400.0) : 0.0;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bounded));
}

}  // namespace

EngineClient::Failure::Failure(Case c) : std::runtime_error(descriptionOf(c)), failureCase(c) {}

// One request waiting for its reply. The reader stores the reply (or nothing, when the
// connection ended) and marks it answered.
struct EngineClient::Waiter {
    std::mutex mutex;
    std::condition_variable answeredSignal;
    bool answered = false;
    std::optional<EngineReply> reply;

    void answer(std::optional<EngineReply> value) {
        {
            std::lock_guard lock(mutex);
            reply = std::move(value);
            answered = true;
        }
        answeredSignal.notify_one();
    }
};

struct EngineClient::Shared {
    std::shared_ptr<MessageSocket> socket;
    // Requests waiting by id; absent for good once the connection has ended.
    std::mutex waitersMutex;
    std::optional<std::map<std::int64_t, std::shared_ptr<Waiter>>> waiters{std::in_place};
    // The requests given up as busy whose replies have not come (under waitersMutex).
    std::set<std::int64_t> late;
    // When the engine last sent anything, as steady-clock ticks.
    std::atomic<std::chrono::steady_clock::rep> lastHeard{std::chrono::steady_clock::now().time_since_epoch().count()};
    mutable std::mutex latestMutex;
    std::optional<EngineState> latest;

    void setLatest(const EngineState& state) {
        std::lock_guard lock(latestMutex);
        latest = state;
    }
};

EngineClient::EngineClient(const std::string& socketPath, OutputFailureHandler onOutputFailure, CloseHandler onClose,
                           UnreadableHandler onUnreadable)
    : shared_(std::make_shared<Shared>()) {
    // Often made on the main thread: an engine that stopped taking connections is not waited for.
    shared_->socket = MessageSocket::connect(socketPath, 0);
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(shared_->socket->descriptor(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials || credentials.uid != ::geteuid()) {
        // Another user's listener is never spoken to: to the caller it is as if no engine
        // listened there.
        shared_->socket->shutDown();
        throw std::system_error(ECONNREFUSED, std::generic_category(), "connect");
    }
    peer_ = Peer{credentials.pid, credentials.uid, credentials.gid};
    std::thread(receive, shared_, Handlers{std::move(onOutputFailure), std::move(onClose), std::move(onUnreadable)}).detach();
}

EngineClient::~EngineClient() = default;

EngineReply EngineClient::request(const EngineRequest& request, double timeoutSeconds, double patienceSeconds) {
    const std::int64_t id = ++nextID_;
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(shared_->waitersMutex);
        if (!shared_->waiters) throw Failure(Failure::Case::closed);
        // Registered before sending, so the reply always finds its waiter.
        (*shared_->waiters)[id] = waiter;
    }
    try {
        shared_->socket->send(EngineEnvelope{id, request});
    } catch (const std::exception&) {
        shared_->socket->shutDown();
        throw Failure(Failure::Case::closed);
    }

    const auto deadline = std::chrono::steady_clock::now() + waitFor(timeoutSeconds);
    std::unique_lock lock(waiter->mutex);
    if (!waiter->answeredSignal.wait_until(lock, deadline, [&] { return waiter->answered; })) {
        lock.unlock();
        // An engine that runs and was heard from lately is busy, not gone (a loaded machine
        // lets it wait for a processor): its reply, which carries the request's id, is let go
        // when it comes, and the connection stays.
        if (patienceSeconds > 0 && peerRuns() && secondsSinceHeard() < patienceSeconds) {
            std::lock_guard waiters(shared_->waitersMutex);
            if (shared_->waiters) {
                if (const auto found = shared_->waiters->find(id); found != shared_->waiters->end()) {
                    shared_->waiters->erase(found);
                    shared_->late.insert(id);
                    throw Failure(Failure::Case::busy);
                }
            }
            // Answered, or the connection ended, just now: the waiter has been told.
        } else {
            // Stopped, ended or silent for long: it is given up, and a late reply could no
            // longer be matched to a caller that gave up, so the connection ends.
            shared_->socket->shutDown();
            throw Failure(Failure::Case::timedOut);
        }
        lock.lock();
        waiter->answeredSignal.wait(lock, [&] { return waiter->answered; });
    }
    if (!waiter->reply) throw Failure(Failure::Case::closed);
    return std::move(*waiter->reply);
}

std::optional<EngineState> EngineClient::state() const {
    std::lock_guard lock(shared_->latestMutex);
    return shared_->latest;
}

bool EngineClient::isClosed() const {
    std::lock_guard lock(shared_->waitersMutex);
    return !shared_->waiters.has_value();
}

double EngineClient::secondsSinceHeard() const {
    const std::chrono::steady_clock::time_point heard{std::chrono::steady_clock::duration(shared_->lastHeard.load())};
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - heard).count();
}

bool EngineClient::owesReplies() const {
    std::lock_guard lock(shared_->waitersMutex);
    return shared_->waiters && !shared_->late.empty();
}

bool EngineClient::peerRuns() const { return peerHoldsConnection() && Processes::runs(peer_.pid); }

bool EngineClient::peerHoldsConnection() const {
    pollfd state{shared_->socket->descriptor(), POLLRDHUP, 0};
    if (::poll(&state, 1, 0) < 0) return false;
    return (state.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void EngineClient::close() { shared_->socket->shutDown(); }

void EngineClient::receive(std::shared_ptr<Shared> shared, Handlers handlers) {
    // "Ravelmint engine connection", cut to the 15 characters Linux keeps.
    pthread_setname_np(pthread_self(), "Ravelmint engin");
    for (;;) {
        std::optional<EngineMessage> message;
        try {
            message = shared->socket->receive<EngineMessage>();
        } catch (const std::exception&) {
            break;  // unreadable or undecodable: the connection is over
        }
        if (!message) break;
        shared->lastHeard.store(std::chrono::steady_clock::now().time_since_epoch().count());
        if (const auto* reply = std::get_if<EngineMessage::Reply>(&message->value)) {
            shared->setLatest(reply->reply.state);
            std::shared_ptr<Waiter> waiter;
            {
                std::lock_guard lock(shared->waitersMutex);
                if (shared->waiters) {
                    const auto found = shared->waiters->find(reply->id);
                    if (found != shared->waiters->end()) {
                        waiter = std::move(found->second);
                        shared->waiters->erase(found);
                    } else {
                        shared->late.erase(reply->id);  // a busy engine's answer, nobody waits for it
                    }
                }
            }
            if (waiter) waiter->answer(reply->reply);
        } else if (const auto* state = std::get_if<EngineMessage::State>(&message->value)) {
            shared->setLatest(state->state);
        } else if (const auto* failed = std::get_if<EngineMessage::OutputFailed>(&message->value)) {
            if (handlers.onOutputFailure) handlers.onOutputFailure(failed->output, failed->failure);
        } else if (const auto* unreadable = std::get_if<EngineMessage::Unreadable>(&message->value)) {
            if (handlers.onUnreadable) handlers.onUnreadable(unreadable->file, unreadable->reason);
        }
    }

    shared->socket->shutDown();
    std::map<std::int64_t, std::shared_ptr<Waiter>> released;
    {
        std::lock_guard lock(shared->waitersMutex);
        if (shared->waiters) released = std::move(*shared->waiters);
        shared->waiters.reset();
    }
    for (auto& [id, waiter] : released) waiter->answer(std::nullopt);
    if (handlers.onClose) handlers.onClose();
}
