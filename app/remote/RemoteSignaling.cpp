/*
 * Turns signals into HTTP posts and a long-running HTTP answer into a queue of typed events. Both
 * directions build a `Request`, which checks the address and adds the authentication headers
 * before the transfer, and judge a finished answer with `check`. `send` does its work on the
 * caller's thread; an event stream's worker runs `follow`, which splits the body into lines,
 * decodes the events and stores them in a `State` shared with the stream's owner. There `next`
 * takes them out, waiting if need be, and `whenReady` has a callback told of them; cancelling
 * wakes both.
 */
#include "app/remote/RemoteSignaling.h"

#include "app/net/ServiceRequest.h"

#include "remote/EventStreamLines.h"
#include "remote/ServerSentEvents.h"

#include <curl/curl.h>

#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

namespace {

// The most of an error answer's body that is read; a longer one counts as none.
constexpr std::size_t maxErrorBody = 64 * 1024;
// How long a post may wait without receiving data.
constexpr long postTimeoutSeconds = 60;

using Transport = RemoteSignaling::TransportError;
using Cancellation = ServiceRequest::Cancellation;

// One request to one path below the service URL, with the two authentication headers; never
// redirected (a redirect would carry the token along).
class Request {
public:
    using Sink = ServiceRequest::Sink;

    // Problems found before the transfer are thrown as `TransportError` under a libcurl code too,
    // so callers handle a bad service URL like a failed connection.
    Request(const RemoteSignaling& client, const std::string& path, long timeoutSeconds, Cancellation& cancellation)
        : request_(limits(timeoutSeconds), cancellation) {
        if (!request_.isValid()) throw Transport(CURLE_OUT_OF_MEMORY, "the signalling request could not be made");
        switch (request_.setAddress(client.server, path)) {
        case ServiceRequest::Address::allowed:
            break;
        case ServiceRequest::Address::malformed:
            throw Transport(CURLE_URL_MALFORMAT, "the signalling service URL is not a URL");
        case ServiceRequest::Address::notAllowed:
            throw Transport(CURLE_UNSUPPORTED_PROTOCOL, "the signalling service must be reached over https");
        }
        addHeader("Authorization", "Bearer " + client.credential);
        addHeader("X-Remote-Token", client.token);
        // libcurl can add "Expect: 100-continue" to a POST by itself and hold the body back for a
        // reply; this entry takes that header's place.
        addHeader("Expect", "");
        curl_easy_setopt(request_.handle(), CURLOPT_FOLLOWLOCATION, 0L);
    }

    void post(std::string body) {
        // CURLOPT_POSTFIELDS keeps the pointer without copying the text, so the body is held in
        // the member and must stay unchanged until `perform` returns.
        body_ = std::move(body);
        addHeader("Content-Type", "application/json");
        CURL* h = request_.handle();
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    }

    // Runs the transfer, handing each piece of the body to `sink`; the libcurl result.
    CURLcode perform(Sink sink) { return request_.perform(std::move(sink)); }

    // The answer's HTTP status, 0 when there was none.
    long status() const { return request_.status(); }

private:
    // Connecting and each wait for data take at most `seconds`; the whole request has no limit.
    static ServiceRequest::Limits limits(long seconds) {
        ServiceRequest::Limits limits;
        limits.connectSeconds = seconds;
        limits.stallSeconds = seconds;
        return limits;
    }

    void addHeader(std::string_view name, std::string_view value) {
        if (!request_.addHeader(name, value)) throw Transport(CURLE_BAD_FUNCTION_ARGUMENT, "the signalling request could not be made");
    }

    ServiceRequest request_;
    std::string body_;
};

// Collects an error answer's body, up to `maxErrorBody`.
struct ErrorBody {
    std::string text;
    bool tooLong = false;

    bool take(std::string_view piece) {
        // A piece is kept whole or not at all: with 65,000 bytes held, 536 more still fit
        // (65,536), while 537 set `tooLong`. The false return makes libcurl end the transfer with
        // CURLE_WRITE_ERROR, which callers tell from a real failure by `tooLong`.
        if (text.size() + piece.size() > maxErrorBody) {
            tooLong = true;
            return false;
        }
        text.append(piece);
        return true;
    }
};

// Passes a status from 200 to 299; otherwise the failure the answer stands for.
void check(long status, const ErrorBody& body) {
    if (status >= 200 && status <= 299) return;
    if (status < 100) throw RemoteSignaling::Failure::status(0);
    // A body that was too long lacks its end, so it is not parsed.
    if (!body.tooLong && !body.text.empty()) {
        try {
            const Json refusal = JsonCoding::parse(body.text);
            // This throw leaves the function, since the handler below takes JSON failures alone. A
            // 403 with {"error": "unknown key"} becomes `refused`; a 502 with an HTML page falls
            // through to `status(502)`.
            throw RemoteSignaling::Failure::refused(JsonCoding::required<std::string>(refusal, "error"), status);
        } catch (const JsonCoding::Failure&) {
            // any other body: the status alone
        }
    }
    throw RemoteSignaling::Failure::status(status);
}

[[noreturn]] void throwTransport(CURLcode code) { throw Transport(code, std::string("signalling request failed: ") + curl_easy_strerror(code)); }

// One event of the stream as the client's event, or nothing for a name it does not know.
std::optional<RemoteSignaling::Event> decode(const ServerSentEvents::Event& event) {
    using E = RemoteSignaling::Event;
    // Data that does not decode throws, which ends the whole stream, whereas an event with an
    // unknown name is skipped and the stream goes on.
    if (event.name == "ready") {
        const Json ready = JsonCoding::parse(event.data);
        return E{E::Ready{JsonCoding::required<std::vector<RemoteIceServer>>(ready, "iceServers"), JsonCoding::required<bool>(ready, "peer")}};
    }
    if (event.name == "peer") return E{E::Peer{JsonCoding::required<bool>(JsonCoding::parse(event.data), "present")}};
    if (event.name == "signal") return E{E::Signal{RemoteSignal::decode(event.data)}};
    if (event.name == "replaced") return E{E::Replaced{}};
    return std::nullopt;
}

// Rounds up to whole seconds, at least 1: 0.2 gives 1 and 2.1 gives 3. The negated comparison also
// catches NaN, and the upper check comes before the cast because converting a double out of range
// for `long` is undefined.
long wholeSeconds(double seconds) {
    if (!(seconds >= 1)) return 1;
    if (seconds >= double(std::numeric_limits<long>::max())) return std::numeric_limits<long>::max();
    return static_cast<long>(std::ceil(seconds));
}

}  // namespace

// ---- Failure ----

RemoteSignaling::Failure::Failure(Case c, std::string error_, long status)
    : std::runtime_error(c == Case::refused ? "the signalling service refused: " + error_
                                            : "the signalling service answered with status " + std::to_string(status)),
      failureCase(c),
      error(std::move(error_)),
      httpStatus(status) {}

RemoteSignaling::Failure RemoteSignaling::Failure::refused(std::string error, long status) {
    return Failure(Case::refused, std::move(error), status);
}
RemoteSignaling::Failure RemoteSignaling::Failure::status(long status) { return Failure(Case::status, {}, status); }

bool RemoteSignaling::Failure::refusesRequest() const {
    // Must come first: a 429 with an error text would otherwise pass the 4xx test below. With a
    // text a 404 counts as a refusal, without one it does not.
    if (httpStatus == 408 || httpStatus == 429) return false;
    if (failureCase == Case::refused) return httpStatus >= 400 && httpStatus <= 499;
    return httpStatus == 401 || httpStatus == 403;
}

bool RemoteSignaling::TransportError::timedOut() const { return code == CURLE_OPERATION_TIMEDOUT; }

// ---- Client ----

RemoteSignaling::RemoteSignaling(std::string server_, std::string credential_, std::string token_, double silence_)
    : server(std::move(server_)), credential(std::move(credential_)), token(std::move(token_)), silence(silence_) {}

void RemoteSignaling::send(const RemoteSignal& signal, std::stop_token stop) const {
    // Declared before the stop callback and the request because both refer to it, so it is
    // destroyed after them.
    Cancellation cancellation;
    // If a stop was already requested, the callback runs right here, before the transfer starts.
    std::stop_callback onStop(stop, [&] { cancellation.cancel(); });
    Request request(*this, "api/rc/host/signal", postTimeoutSeconds, cancellation);
    request.post(signal.encode());
    ErrorBody body;
    const CURLcode code = request.perform([&](std::string_view piece) { return body.take(piece); });
    const long status = request.status();
    // A success's body is not read; an error body too long to keep is judged without it.
    const bool stoppedForLength = code == CURLE_WRITE_ERROR && body.tooLong;
    // Checked before the result and the status, so a cancelled post throws even if the service had
    // already answered.
    if (cancellation.cancelled()) throwTransport(CURLE_ABORTED_BY_CALLBACK);
    // A 500 whose body passed the limit goes on to `check` and is reported as status 500, not as a
    // write error.
    if (code != CURLE_OK && !(stoppedForLength && status >= 100)) throwTransport(code);
    check(status, body);
}

// ---- Event stream ----

struct RemoteSignaling::EventStream::State {
    Cancellation cancellation;
    // Guards the events, `finished`, `error` and `ready`; `cancellation` is also used without it.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Event> events;
    bool finished = false;
    std::exception_ptr error;
    std::function<void()> ready;  // called once `next` would not wait

    void yield(Event event) {
        std::unique_lock guard(lock);
        events.push_back(std::move(event));
        changed.notify_all();
        announce(guard);
    }
    void cancel() {
        // Set before the lock is taken; notifying under the lock then reaches a `next` that has
        // just found nothing ready, as it holds the lock until it sleeps.
        cancellation.cancel();
        std::unique_lock guard(lock);
        changed.notify_all();
        announce(guard);
    }
    void finish(std::exception_ptr failure) {
        std::unique_lock guard(lock);
        finished = true;
        // After a cancel the failure is mostly the aborted transfer itself, so it is dropped and
        // `next` reports a plain end.
        if (!cancellation.cancelled()) error = std::move(failure);
        changed.notify_all();
        announce(guard);
    }
    // The one condition for both `next` and `whenReady`; the caller holds the lock.
    bool isReady() const { return !events.empty() || finished || cancellation.cancelled(); }
    // Hands the waiting callback its call, outside the lock.
    void announce(std::unique_lock<std::mutex>& guard) {
        // Emptying the slot makes the call happen once, though more events and the end may follow.
        // The lock is released first because the callback may call `next` or `whenReady`, which
        // take it.
        std::function<void()> call = std::exchange(ready, {});
        guard.unlock();
        if (call) call();
    }
};

// Reads the event stream of `client` into `state` until it ends; every outcome goes through
// `state.finish`.
void RemoteSignaling::EventStream::follow(const RemoteSignaling& client, State& state) {
    try {
        Request request(client, "api/rc/host/events", wholeSeconds(client.silence), state.cancellation);
        EventStreamLines lines;
        ServerSentEvents reader;
        ErrorBody body;
        std::optional<long> status;
        std::exception_ptr failure;
        const auto takeLine = [&](std::string_view line) {
            if (auto event = reader.read(line))
                if (auto decoded = decode(*event)) state.yield(std::move(*decoded));
        };
        const CURLcode code = request.perform([&](std::string_view piece) {
            // Read at the first piece of the body, since the status decides whether the pieces are
            // event lines or an error body.
            if (!status) status = request.status();
            if (*status != 200) return body.take(piece);
            try {
                lines.feed(piece, takeLine);
                return true;
            } catch (...) {
                // An exception must not pass through libcurl's C code, so it is kept here and
                // rethrown after the transfer.
                failure = std::current_exception();
                return false;
            }
        });
        // Comes before the result check: stopping the transfer made `code` a write error, which
        // would hide the real cause.
        if (failure) std::rethrow_exception(failure);
        if (state.cancellation.cancelled()) return state.finish(nullptr);
        const long answered = request.status();
        const bool stoppedForLength = code == CURLE_WRITE_ERROR && body.tooLong;
        if (code != CURLE_OK && !stoppedForLength) throwTransport(code);
        if (answered == 200) {
            if (auto last = lines.finish()) takeLine(*last);
        } else {
            check(answered, body);
        }
        state.finish(nullptr);
    } catch (...) {
        // Takes in what the `Request` constructor throws as well, so a bad service URL surfaces
        // from `next` and not from `events()`. An exception leaving the thread would end the
        // program.
        state.finish(std::current_exception());
    }
}

RemoteSignaling::EventStream::EventStream(const RemoteSignaling& client) : state_(std::make_shared<State>()) {
    // The worker holds its own copy of the client and a share of the state, so the
    // `RemoteSignaling` that opened the stream may go first.
    worker_ = std::jthread([client, state = state_] {
        pthread_setname_np(pthread_self(), "Ravelmint event");
        follow(client, *state);
    });
}

// The worker does not watch its stop token, so this cancel is what lets the join that follows
// finish. A `ready` callback running on the worker must not destroy the stream, as a thread cannot
// join itself.
RemoteSignaling::EventStream::~EventStream() { cancel(); }

void RemoteSignaling::EventStream::cancel() { state_->cancel(); }

void RemoteSignaling::EventStream::whenReady(std::function<void()> ready) {
    std::unique_lock guard(state_->lock);
    // Tested and stored under one lock, so an event cannot slip in between and leave the callback
    // uncalled.
    if (!state_->isReady()) {
        state_->ready = std::move(ready);
        return;
    }
    // `cancel` marks the cancellation before it takes the lock, so an older callback may still be
    // stored here; clearing it keeps the replaced one from being called.
    state_->ready = nullptr;
    guard.unlock();
    if (ready) ready();
}

std::optional<RemoteSignaling::Event> RemoteSignaling::EventStream::next() {
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [&] { return state_->isReady(); });
    // Events go before the error: after two events and a time-out, two calls return the events and
    // the third throws. The error stays stored, so later calls throw it again.
    if (!state_->events.empty()) {
        Event event = std::move(state_->events.front());
        state_->events.pop_front();
        return event;
    }
    if (state_->error) std::rethrow_exception(state_->error);
    return std::nullopt;
}

std::unique_ptr<RemoteSignaling::EventStream> RemoteSignaling::events() const {
    // `make_unique` could not reach the private constructor, which is open to this class as a
    // friend.
    return std::unique_ptr<EventStream>(new EventStream(*this));
}
