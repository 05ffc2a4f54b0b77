#pragma once

#include "remote/RemoteIceServer.h"
#include "remote/RemoteSignal.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// The host's client of the web service's signalling endpoints: posts the host's WebRTC signals
// ("api/rc/host/signal") and follows the service's event stream ("api/rc/host/events"), which
// says which ICE servers to use, whether the phone's page is there, what the phone signals and
// that another computer took the link over. An immutable value; the remote control makes one
// per signalling loop. Every request carries "Authorization: Bearer <credential>" and
// "X-Remote-Token: <token>".
//
// Safety: the service URL must be https (plain http only for a loopback host, as in tests);
// certificates are checked; redirects are never followed (they would carry the token along);
// credential, token and TURN URLs never reach a log; an error body is read up to 64 KiB and an
// event line up to 1 MiB.
class RemoteSignaling {
public:
    // What the event stream yields.
    struct Event {
        // The service accepted this host: the ICE servers to use and whether the phone's page
        // is there now.
        struct Ready {
            std::vector<RemoteIceServer> iceServers;
            bool peer;
            bool operator==(const Ready&) const = default;
        };
        // The phone's page came or went.
        struct Peer {
            bool present;
            bool operator==(const Peer&) const = default;
        };
        // A signal from the phone.
        struct Signal {
            RemoteSignal signal;
            bool operator==(const Signal&) const = default;
        };
        // Another host has taken this link over.
        struct Replaced {
            bool operator==(const Replaced&) const = default;
        };

        std::variant<Ready, Peer, Signal, Replaced> value;
        bool operator==(const Event&) const = default;
    };

    // The service answered with a status outside 200 to 299: `refused` with the text of an
    // {"error": text} body, else `status` with the status (0 for an answer that is not HTTP).
    class Failure : public std::runtime_error {
    public:
        enum class Case { refused, status };
        static Failure refused(std::string error, long status = 0);
        static Failure status(long status);

        // A refusal of this host's request itself, such as an unknown account key: asking
        // again unchanged gets the same answer. That is a 4xx status with an error text, or
        // 401 or 403 with any other body (a proxy's own page, say); not 408 or 429, which
        // ask to try again later.
        bool refusesRequest() const;

        Case failureCase;
        std::string error;  // for `refused`
        long httpStatus;    // the status (for `refused` too, where known)

    private:
        Failure(Case c, std::string error, long status);
    };

    // A failure below HTTP: no connection, a time-out (also the event stream's silence), a
    // service URL that is not allowed, a cancelled request. The message never holds the
    // credential or the token.
    class TransportError : public std::runtime_error {
    public:
        TransportError(int result, const std::string& message) : std::runtime_error(message), code(result) {}
        int code;  // libcurl's result code
        bool timedOut() const;
    };

    // The event stream of one `events()` call, read on a worker thread of its own into an
    // unbounded buffer. Destroying it cancels the request and waits for the worker.
    class EventStream {
    public:
        ~EventStream();
        EventStream(const EventStream&) = delete;
        EventStream& operator=(const EventStream&) = delete;

        // The next event, waiting for it; nullopt once the stream has finished (the service
        // ended the body, or answered 201 to 299 without a stream, or the stream was
        // cancelled). Throws what ended it: `Failure`, `TransportError`, `JsonCoding::Failure`
        // for an event that does not decode, `EventStreamLines::Failure` for an overlong line.
        std::optional<Event> next();

        // Ends the stream from any thread: the request is cancelled and `next` returns nullopt
        // once the events already read are taken.
        void cancel();

        // Calls `ready` once as soon as `next` would return without waiting (an event waits, or
        // the stream is over): at once on the calling thread when that is so already, else on
        // the stream's worker or the cancelling thread. Replaces a callback not yet called.
        // `ready` must not block; it is how a main-thread task waits for the stream.
        void whenReady(std::function<void()> ready);

    private:
        friend class RemoteSignaling;
        struct State;
        explicit EventStream(const RemoteSignaling& client);
        static void follow(const RemoteSignaling& client, State& state);
        std::shared_ptr<State> state_;
        std::jthread worker_;
    };

    // `server` is the service's base URL; the request paths go below it, whether or not it
    // ends with "/". `silence` is how long the event stream may go without data, in seconds.
    RemoteSignaling(std::string server, std::string credential, std::string token, double silence);

    // Posts one signal as compact JSON and returns once the service answered 200 to 299.
    // Throws `Failure` or `TransportError`; nothing is retried. A stop request cancels it
    // (`TransportError`).
    void send(const RemoteSignal& signal, std::stop_token stop = {}) const;

    // Opens the event stream; the request runs on the stream's worker.
    std::unique_ptr<EventStream> events() const;

    const std::string server;
    const std::string credential;
    const std::string token;
    const double silence;
};
