#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for the sync tests: records every request (headers with
// lower-case names, the raw body and, for gzip bodies, the gunzipped text) and answers with
// what the test's handler returns. One thread per connection, joined once its connection is
// over, so a server that takes thousands of requests holds no more than the open ones;
// `Connection: close`.
class HttpTestServer {
public:
    // A response body that the test sends piece by piece while the connection stays open
    // (chunked transfer encoding): each `push` leaves at once as one chunk, `end` finishes
    // the body. A body never ended is cut off when the server is destroyed.
    class Stream {
    public:
        void push(std::string chunk);
        void end();
        // Waits until the connection is over: ended, closed by the client or cut off.
        bool waitUntilClosed(std::chrono::milliseconds timeout);

    private:
        friend class HttpTestServer;
        std::mutex lock_;
        std::condition_variable changed_;
        std::deque<std::string> chunks_;
        bool ended_ = false;
        bool closed_ = false;
    };

    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;
        std::string body;
        std::string text;  // the gunzipped body, or the body when it is not gzip
    };
    struct Response {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};  // wait before answering (cut short by shutdown)
        std::shared_ptr<Stream> stream{};    // when set, the body follows from it after `body`
        bool hangUp = false;                 // no answer at all: the connection is closed after the delay
    };
    using Handler = std::function<Response(const Request&, std::size_t index)>;

    HttpTestServer();
    ~HttpTestServer();

    std::string url() const;  // "http://127.0.0.1:<port>"
    void setHandler(Handler handler);
    std::vector<Request> requests();
    // Drops the requests recorded so far, so a server that runs for hours holds only the
    // latest; the handler's indexes go on counting from where they were.
    void forgetRequests();
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout);

private:
    void acceptLoop();
    void serve(int fd);
    void sendStream(int fd, Stream& stream);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    Handler handler_;
    std::vector<Request> requests_;
    std::size_t forgotten_ = 0;  // requests dropped from the front of `requests_`
    // A connection's thread, and whether it is over (then it is joined at the next accept).
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> over;
    };
    std::vector<Worker> workers_;
    std::thread acceptor_;
};

// Inflates a gzip member; empty on error.
std::string gunzip(const std::string& data);
