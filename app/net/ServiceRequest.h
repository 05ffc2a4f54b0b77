#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// One HTTP request of the application's own, over libcurl: the update feed's fetch and the
// remote's signalling requests. It holds what they share: an address allowed by
// `ServiceAddress` (https, or plain http to this computer) and only that scheme, the server's
// certificate and host name verified, the time limits, cancellation from another thread, the
// header text, the body handed on piece by piece, the answer's status. What only one caller
// needs (redirects, a posted body, trusted authorities) it sets on `handle()`. Blocking; one
// thread at a time.
class ServiceRequest {
public:
    // Cancels a transfer from any thread: `cancel` sets the flag the transfer's progress
    // check reads and shuts down every socket the transfer has open (one per connection
    // attempt while several race), so a transfer waiting for data wakes at once. Outlives
    // the requests it is handed to.
    class Cancellation {
    public:
        void cancel();
        bool cancelled() const { return cancelled_.load(); }

    private:
        friend class ServiceRequest;
        static int onSocket(void* user, curl_socket_t socket, curlsocktype);
        static int onClose(void* user, curl_socket_t socket);

        std::mutex lock_;
        std::vector<curl_socket_t> sockets_;  // open now, guarded by `lock_`
        std::atomic<bool> cancelled_{false};
    };

    struct Limits {
        long connectSeconds = 30;  // to open the connection
        // Without a byte received or sent on the connection once the request is under way: the
        // answer's headers count as much as its body.
        long stallSeconds = 30;
        long totalMilliseconds = 0;  // for the whole transfer, redirects included; 0: no limit
    };

    // What `setAddress` found.
    enum class Address { allowed, malformed, notAllowed };

    // Receives each piece of the body; false stops the transfer (`CURLE_WRITE_ERROR`).
    using Sink = std::function<bool(std::string_view)>;

    ServiceRequest(const Limits& limits, Cancellation& cancellation);
    ServiceRequest(const ServiceRequest&) = delete;
    ServiceRequest& operator=(const ServiceRequest&) = delete;

    // False when libcurl could not make its handles (out of memory); nothing else works then.
    bool isValid() const { return easy_ && url_; }

    // Aims the request at `address`, with `below` (when not empty) appended to its path as
    // further components: no slash doubled, none added at the end. Only the address's own
    // scheme is allowed for the transfer.
    Address setAddress(const std::string& address, const std::string& below = {});
    bool isSecure() const { return secure_; }

    // Whether `value` may stand in a request header as it is: it holds no control character
    // (a line break would start a header of its own, a NUL would end the text early). Secrets
    // that go into headers are held to this when they are read, so an unfit one is never used.
    static bool fitsHeader(std::string_view value);

    // Adds the header `name: value` (an empty value takes out the header libcurl would send
    // under that name); false when the value does not fit a header or memory runs out.
    bool addHeader(std::string_view name, std::string_view value);

    // For the options only one caller sets.
    CURL* handle() const { return easy_.get(); }

    // Runs the transfer; the libcurl result. A stall ends it with `CURLE_OPERATION_TIMEDOUT`,
    // and `stalled` says so.
    CURLcode perform(Sink sink);
    // Whether the last transfer went `stallSeconds` without a byte: the server was reached,
    // and the request was under way.
    bool stalled() const { return stalled_; }
    // Whether the server had begun its answer (a line of its headers, or its body, had come)
    // when the last transfer ended.
    bool answered() const;

    // The answer's HTTP status, 0 when there was none.
    long status() const;

private:
    std::string part(CURLUPart which) const;
    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user);
    static int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);
    // The transfer's sockets, also told to the cancellation.
    static int onSocket(void* user, curl_socket_t socket, curlsocktype purpose);
    static int onClose(void* user, curl_socket_t socket);
    // The bytes received and acknowledged on the transfer's open connections, headers and TLS
    // records included, as far as the system counts them.
    curl_off_t bytesOnConnections() const;

    // Declared before the handle that points at them, so the handle is cleaned up first.
    std::vector<curl_socket_t> sockets_;  // the transfer's, open now
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url_;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy_;
    bool secure_ = false;
    Sink sink_;
    Cancellation& cancellation_;
    std::chrono::steady_clock::duration stallLimit_;
    // The stall clock: the bytes received and sent when it last saw one come or go, and when.
    curl_off_t seen_ = -1;
    std::chrono::steady_clock::time_point lastByte_;
    bool stalled_ = false;
};
