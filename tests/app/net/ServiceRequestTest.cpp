// The application's own HTTP requests: the text of their headers, and a cancel that reaches
// every connection a request has open.
#include "app/net/ServiceRequest.h"

#include "fixtures/Waiting.h"
#include "telemetry/client/HttpTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 and the thread that serves it (`serve` gets the socket); the
// thread is asked to stop, and the socket shut down to wake it, before both go.
class LoopbackListener {
public:
    explicit LoopbackListener(std::function<void(int, std::stop_token)> serve) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::jthread([this, serve = std::move(serve)](std::stop_token stop) { serve(fd_, stop); });
    }
    ~LoopbackListener() {
        thread_.request_stop();
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::jthread thread_;
};

// A server on 127.0.0.1 that answers the first request of each connection with `answer` and
// then keeps the connection open (HTTP/1.1 keep-alive) until the client closes it; it counts
// the connections the client has closed.
class KeptOpenServer {
public:
    explicit KeptOpenServer(std::string answer) : answer_(std::move(answer)) {}

    std::string url(const std::string& path = "/") const { return listener_.url(path); }
    int closedByClient() const { return closed_; }

private:
    void accept(int listener, std::stop_token stop) {
        std::vector<std::jthread> connections;
        while (!stop.stop_requested()) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            connections.emplace_back([this, fd](std::stop_token ended) { serve(fd, ended); });
        }
    }
    void serve(int fd, std::stop_token ended) {
        std::string request;
        char buffer[4096];
        bool answered = false;
        while (!ended.stop_requested()) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ++closed_;
                break;
            }
            request.append(buffer, std::size_t(got));
            if (!answered && request.find("\r\n\r\n") != std::string::npos) {
                answered = true;
                ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            }
        }
        ::close(fd);
    }

    const std::string answer_;
    std::atomic<int> closed_{0};
    LoopbackListener listener_{[this](int listener, std::stop_token stop) { accept(listener, stop); }};
};

// A server on 127.0.0.1 that reads one request, sends `answer` a byte every `interval` (all at
// once when it is zero), and then closes the connection or, with `holds`, keeps it open and
// silent until the client goes.
class DrippingServer {
public:
    DrippingServer(std::string answer, std::chrono::milliseconds interval, bool holds)
        : answer_(std::move(answer)), interval_(interval), holds_(holds) {}

    std::string url() const { return listener_.url("/feed"); }

private:
    void serve(int listener, std::stop_token stop) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string request;
        char buffer[4096];
        // Whether the client is still there after waiting up to `wait` for it to go.
        const auto clientStays = [&](std::chrono::milliseconds wait) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(wait.count())) <= 0) return true;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) request.append(buffer, std::size_t(got));
            return got > 0;
        };
        while (!stop.stop_requested() && request.find("\r\n\r\n") == std::string::npos && clientStays(20ms)) {
        }
        for (std::size_t at = 0; at < answer_.size() && !stop.stop_requested(); ++at) {
            ::send(fd, answer_.data() + at, interval_.count() > 0 ? 1 : answer_.size(), MSG_NOSIGNAL);
            if (interval_.count() == 0) break;
            std::this_thread::sleep_for(interval_);
        }
        while (holds_ && !stop.stop_requested() && clientStays(20ms)) {
        }
        ::close(fd);
    }

    const std::string answer_;
    const std::chrono::milliseconds interval_;
    const bool holds_;
    LoopbackListener listener_{[this](int listener, std::stop_token stop) { serve(listener, stop); }};
};

// A gate the request's thread waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;

    void wait() {
        std::unique_lock guard(lock);
        reached = true;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    bool waitUntilReached(std::chrono::seconds limit) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return reached; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

}  // namespace

TEST(ServiceRequest, HeaderTextHoldsNoControlCharacter) {
    struct Case {
        std::string value;
        bool fits;
    };
    const Case cases[] = {
        {"Bearer abc-DEF_123", true},
        {"", true},
        {"with spaces and \"quotes\"", true},
        {"\xc3\xbcnicode \xe2\x82\xac", true},
        {"line\r\nX-Injected: 1", false},
        {"line\nfeed", false},
        {"carriage\rreturn", false},
        {std::string("nul\0after", 9), false},
        {"tab\there", false},
        {"delete\x7f", false},
        {"\x1b[escape", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ServiceRequest::fitsHeader(c.value), c.fits) << testing::PrintToString(c.value);

    // A value that does not fit is refused where the header is made: it never leaves.
    HttpTestServer server;
    ServiceRequest::Cancellation cancellation;
    ServiceRequest request(ServiceRequest::Limits{}, cancellation);
    ASSERT_TRUE(request.isValid());
    ASSERT_EQ(request.setAddress(server.url(), "path"), ServiceRequest::Address::allowed);
    EXPECT_TRUE(request.addHeader("X-Kept", "plain value"));
    EXPECT_FALSE(request.addHeader("X-Refused", "value\r\nX-Injected: 1"));
    EXPECT_FALSE(request.addHeader("X-Bad\nName", "value"));
    EXPECT_TRUE(request.addHeader("Accept", "")) << "an empty value takes libcurl's own header out";
    EXPECT_EQ(request.perform([](std::string_view) { return true; }), CURLE_OK);
    const std::vector<HttpTestServer::Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/path");
    EXPECT_EQ(seen[0].headers.count("x-kept"), 1u);
    EXPECT_EQ(seen[0].headers.at("x-kept"), "plain value");
    EXPECT_EQ(seen[0].headers.count("x-refused"), 0u);
    EXPECT_EQ(seen[0].headers.count("x-injected"), 0u);
    EXPECT_EQ(seen[0].headers.count("accept"), 0u);
}

TEST(ServiceRequest, CancellingShutsDownEverySocketTheRequestHasOpen) {
    // The request follows a redirect from one server to another; the first connection stays
    // open in libcurl's cache while the second brings the body. The body's first piece holds
    // the request's thread, so libcurl itself can close nothing: only the cancel can.
    KeptOpenServer second("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nthe first piece");
    KeptOpenServer first("HTTP/1.1 302 Found\r\nLocation: " + second.url("/feed") + "\r\nContent-Length: 0\r\n\r\n");
    ServiceRequest::Cancellation cancellation;
    Gate gate;
    std::atomic<bool> done{false};
    CURLcode result = CURLE_OK;
    std::jthread transfer([&] {
        ServiceRequest request(ServiceRequest::Limits{}, cancellation);
        ASSERT_EQ(request.setAddress(first.url()), ServiceRequest::Address::allowed);
        curl_easy_setopt(request.handle(), CURLOPT_FOLLOWLOCATION, 1L);
        bool held = false;
        result = request.perform([&](std::string_view) {
            if (!held) {
                held = true;
                gate.wait();
            }
            return true;
        });
        done = true;
    });
    ASSERT_TRUE(gate.waitUntilReached(60s)) << "the body's first piece arrives";

    cancellation.cancel();
    EXPECT_TRUE(cancellation.cancelled());
    EXPECT_TRUE(Fixtures::waitFor([&] { return first.closedByClient() == 1 && second.closedByClient() == 1; }, 60))
        << "closed: the redirecting server's connection " << first.closedByClient() << ", the body's " << second.closedByClient();
    EXPECT_FALSE(done) << "the request's thread is still held";
    gate.release();
    transfer.join();
    EXPECT_NE(result, CURLE_OK) << "the transfer ended, cut short";
}

// The stall clock counts every byte of the answer: headers sent a byte at a time never stall
// a request, and a stall says whether the server had begun to answer. (The stall limit leaves a
// busy machine seconds beyond the gap between two bytes as the stall clock sees them: the
// interval and up to a second between its looks.)
TEST(ServiceRequest, TheStallClockCountsEveryByteOfTheAnswer) {
    const struct {
        const char* name;
        std::string answer;
        std::chrono::milliseconds interval;
        bool holds;
        CURLcode result;
        bool stalled;
        bool answered;
    } cases[] = {
        {"headers a byte at a time", "HTTP/1.0 200 OK\r\n\r\nok", 150ms, false, CURLE_OK, false, true},
        {"no answer", "", 0ms, true, CURLE_OPERATION_TIMEDOUT, true, false},
        {"headers, then nothing", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok", 0ms, true, CURLE_OPERATION_TIMEDOUT, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrippingServer server(c.answer, c.interval, c.holds);
        ServiceRequest::Cancellation cancellation;
        ServiceRequest::Limits limits;
        limits.stallSeconds = 2;
        limits.totalMilliseconds = 60'000;
        ServiceRequest request(limits, cancellation);
        ASSERT_EQ(request.setAddress(server.url()), ServiceRequest::Address::allowed);
        std::string body;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(request.perform([&](std::string_view piece) {
            body += piece;
            return true;
        }),
                  c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 50s) << "a stall or the end, not the total limit, ends the request";
        EXPECT_EQ(request.stalled(), c.stalled);
        EXPECT_EQ(request.answered(), c.answered);
        if (c.result == CURLE_OK) {
            EXPECT_EQ(body, "ok");
        }
    }
}
