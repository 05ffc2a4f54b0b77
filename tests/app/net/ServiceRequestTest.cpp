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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A server on 127.0.0.1 that answers the first request of each connection with `answer` and
// then keeps the connection open (HTTP/1.1 keep-alive) until the client closes it; it counts
// the connections the client has closed.
class KeptOpenServer {
public:
    explicit KeptOpenServer(std::string answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::jthread([this](std::stop_token stop) { accept(stop); });
    }
    ~KeptOpenServer() {
        acceptor_.request_stop();
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int closedByClient() const { return closed_; }

private:
    void accept(std::stop_token stop) {
        std::vector<std::jthread> connections;
        while (!stop.stop_requested()) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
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
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> closed_{0};
    std::jthread acceptor_;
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
