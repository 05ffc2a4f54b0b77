#include "app/remote/RemoteSignaling.h"

#include "app/settings/ServiceAddress.h"

#include "remote/EventStreamLines.h"
#include "remote/ServerSentEvents.h"

#include <curl/curl.h>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// An easy handle, after the library's one-time set-up (which is not safe to run twice at once).
CURL* newEasyHandle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return curl_easy_init();
}

using Transport = RemoteSignaling::TransportError;

std::string urlPart(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return {};
    std::string part(text);
    curl_free(text);
    return part;
}

// Cancels a transfer from another thread: sets the flag the progress callback reads and shuts
// the connection's socket down, so a transfer waiting for data wakes at once.
class Cancellation {
public:
    void cancel() {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        if (socket_ != CURL_SOCKET_BAD) shutdown(socket_, SHUT_RDWR);
    }
    bool cancelled() const { return cancelled_.load(); }

    static int onSocket(void* user, curl_socket_t socket, curlsocktype) {
        auto* self = static_cast<Cancellation*>(user);
        std::lock_guard guard(self->lock_);
        self->socket_ = socket;
        return self->cancelled_ ? CURL_SOCKOPT_ERROR : CURL_SOCKOPT_OK;
    }
    static int onClose(void* user, curl_socket_t socket) {
        auto* self = static_cast<Cancellation*>(user);
        std::lock_guard guard(self->lock_);
        if (socket == self->socket_) self->socket_ = CURL_SOCKET_BAD;
        return ::close(socket);
    }
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Cancellation*>(user)->cancelled() ? 1 : 0;
    }

private:
    std::mutex lock_;
    curl_socket_t socket_ = CURL_SOCKET_BAD;
    std::atomic<bool> cancelled_{false};
};

// One request to one path below the service URL, with its own easy handle.
class Request {
public:
    using Sink = std::function<bool(std::string_view)>;  // false stops the transfer

    Request(const RemoteSignaling& client, const std::string& path, long timeoutSeconds, Cancellation& cancellation)
        : easy_(newEasyHandle(), curl_easy_cleanup), url_(curl_url(), curl_url_cleanup), headers_(nullptr, curl_slist_free_all) {
        if (!easy_ || !url_) throw Transport(CURLE_OUT_OF_MEMORY, "the signalling request could not be made");
        setUrl(client.server, path);
        addHeader("Authorization: Bearer " + client.credential);
        addHeader("X-Remote-Token: " + client.token);
        addHeader("Expect:");
        CURL* h = easy_.get();
        curl_easy_setopt(h, CURLOPT_CURLU, url_.get());
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Request::onData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &Cancellation::onSocket);
        curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &cancellation);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &Cancellation::onClose);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &cancellation);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Cancellation::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cancellation);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    void post(std::string body) {
        body_ = std::move(body);
        addHeader("Content-Type: application/json");
        curl_easy_setopt(easy_.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(easy_.get(), CURLOPT_POSTFIELDS, body_.c_str());
        curl_easy_setopt(easy_.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    }

    // Runs the transfer, handing each piece of the body to `sink`; the libcurl result.
    CURLcode perform(Sink sink) {
        sink_ = std::move(sink);
        curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headers_.get());
        return curl_easy_perform(easy_.get());
    }

    // The answer's HTTP status, 0 when there was none.
    long status() {
        long code = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

private:
    void setUrl(const std::string& server, const std::string& path) {
        CURLU* url = url_.get();
        if (curl_url_set(url, CURLUPART_URL, server.c_str(), 0) != CURLUE_OK)
            throw Transport(CURLE_URL_MALFORMAT, "the signalling service URL is not a URL");
        std::string joined = urlPart(url, CURLUPART_PATH);
        if (joined.empty() || joined.back() != '/') joined.push_back('/');
        joined += path;
        if (curl_url_set(url, CURLUPART_PATH, joined.c_str(), 0) != CURLUE_OK)
            throw Transport(CURLE_URL_MALFORMAT, "the signalling service URL is not a URL");
        const std::string scheme = urlPart(url, CURLUPART_SCHEME);
        const bool secure = scheme == "https";
        if (!ServiceAddress::isAllowed(scheme, urlPart(url, CURLUPART_HOST)))
            throw Transport(CURLE_UNSUPPORTED_PROTOCOL, "the signalling service must be reached over https");
        curl_easy_setopt(easy_.get(), CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
    }

    void addHeader(const std::string& line) {
        curl_slist* list = curl_slist_append(headers_.get(), line.c_str());
        if (!list) throw Transport(CURLE_OUT_OF_MEMORY, "the signalling request could not be made");
        headers_.release();
        headers_.reset(list);
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Request*>(user);
        const std::size_t bytes = size * count;
        return self->sink_(std::string_view(data, bytes)) ? bytes : 0;
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy_;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url_;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_;
    std::string body_;
    Sink sink_;
};

// Collects an error answer's body, up to `maxErrorBody`.
struct ErrorBody {
    std::string text;
    bool tooLong = false;

    bool take(std::string_view piece) {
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
    if (!body.tooLong && !body.text.empty()) {
        try {
            const Json refusal = JsonCoding::parse(body.text);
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
    if (event.name == "ready") {
        const Json ready = JsonCoding::parse(event.data);
        return E{E::Ready{JsonCoding::required<std::vector<RemoteIceServer>>(ready, "iceServers"), JsonCoding::required<bool>(ready, "peer")}};
    }
    if (event.name == "peer") return E{E::Peer{JsonCoding::required<bool>(JsonCoding::parse(event.data), "present")}};
    if (event.name == "signal") return E{E::Signal{RemoteSignal::decode(event.data)}};
    if (event.name == "replaced") return E{E::Replaced{}};
    return std::nullopt;
}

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
    if (httpStatus == 408 || httpStatus == 429) return false;
    if (failureCase == Case::refused) return httpStatus >= 400 && httpStatus <= 499;
    return httpStatus == 401 || httpStatus == 403;
}

bool RemoteSignaling::TransportError::timedOut() const { return code == CURLE_OPERATION_TIMEDOUT; }

// ---- Client ----

RemoteSignaling::RemoteSignaling(std::string server_, std::string credential_, std::string token_, double silence_)
    : server(std::move(server_)), credential(std::move(credential_)), token(std::move(token_)), silence(silence_) {}

void RemoteSignaling::send(const RemoteSignal& signal, std::stop_token stop) const {
    Cancellation cancellation;
    std::stop_callback onStop(stop, [&] { cancellation.cancel(); });
    Request request(*this, "api/rc/host/signal", postTimeoutSeconds, cancellation);
    request.post(signal.encode());
    ErrorBody body;
    const CURLcode code = request.perform([&](std::string_view piece) { return body.take(piece); });
    const long status = request.status();
    // A success's body is not read; an error body too long to keep is judged without it.
    const bool stoppedForLength = code == CURLE_WRITE_ERROR && body.tooLong;
    if (cancellation.cancelled()) throwTransport(CURLE_ABORTED_BY_CALLBACK);
    if (code != CURLE_OK && !(stoppedForLength && status >= 100)) throwTransport(code);
    check(status, body);
}

// ---- Event stream ----

struct RemoteSignaling::EventStream::State {
    Cancellation cancellation;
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
        cancellation.cancel();
        std::unique_lock guard(lock);
        changed.notify_all();
        announce(guard);
    }
    void finish(std::exception_ptr failure) {
        std::unique_lock guard(lock);
        finished = true;
        if (!cancellation.cancelled()) error = std::move(failure);
        changed.notify_all();
        announce(guard);
    }
    bool isReady() const { return !events.empty() || finished || cancellation.cancelled(); }
    // Hands the waiting callback its call, outside the lock.
    void announce(std::unique_lock<std::mutex>& guard) {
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
            if (!status) status = request.status();
            if (*status != 200) return body.take(piece);
            try {
                lines.feed(piece, takeLine);
                return true;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        });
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
        state.finish(std::current_exception());
    }
}

RemoteSignaling::EventStream::EventStream(const RemoteSignaling& client) : state_(std::make_shared<State>()) {
    worker_ = std::jthread([client, state = state_] {
        pthread_setname_np(pthread_self(), "Ravelmint event");
        follow(client, *state);
    });
}

RemoteSignaling::EventStream::~EventStream() { cancel(); }

void RemoteSignaling::EventStream::cancel() { state_->cancel(); }

void RemoteSignaling::EventStream::whenReady(std::function<void()> ready) {
    std::unique_lock guard(state_->lock);
    if (!state_->isReady()) {
        state_->ready = std::move(ready);
        return;
    }
    state_->ready = nullptr;
    guard.unlock();
    if (ready) ready();
}

std::optional<RemoteSignaling::Event> RemoteSignaling::EventStream::next() {
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [&] { return state_->isReady(); });
    if (!state_->events.empty()) {
        Event event = std::move(state_->events.front());
        state_->events.pop_front();
        return event;
    }
    if (state_->error) std::rethrow_exception(state_->error);
    return std::nullopt;
}

std::unique_ptr<RemoteSignaling::EventStream> RemoteSignaling::events() const {
    return std::unique_ptr<EventStream>(new EventStream(*this));
}
