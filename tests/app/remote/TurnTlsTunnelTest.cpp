#include "app/remote/TurnTlsTunnel.h"

#include "app/remote/TurnServer.h"
#include "fixtures/Unprivileged.h"
#include "fixtures/Waiting.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A connection to the tunnel at `localPort` of 127.0.0.1, taking in at most about
// `receiveBuffer` bytes before it is read (0: the system's default); -1 when none.
int connectTo(std::uint16_t localPort, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(localPort);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
    ::close(fd);
    return -1;
}

// What answers a TURN allocation sent through the tunnel at `localPort`: the STUN message type
// of the answer, or nullopt when the tunnel closed the connection without one.
std::optional<unsigned> allocationAnswer(std::uint16_t localPort) {
    const int fd = connectTo(localPort);
    std::optional<unsigned> answer;
    if (fd >= 0) {
        // Allocate (0x0003) with a magic cookie, a transaction id and REQUESTED-TRANSPORT UDP.
        const unsigned char request[] = {0x00, 0x03, 0x00, 0x08, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6,
                                         7,    8,    9,    10,   11,   12,   0x00, 0x19, 0x00, 0x04, 17, 0, 0, 0};
        if (::send(fd, request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request)) {
            std::string received;
            pollfd wait{fd, POLLIN, 0};
            while (received.size() < 20 && ::poll(&wait, 1, 20000) > 0) {
                char buffer[512];
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                received.append(buffer, std::size_t(got));
            }
            if (received.size() >= 20) answer = unsigned(std::uint8_t(received[0])) << 8 | std::uint8_t(received[1]);
        }
        ::close(fd);
    }
    return answer;
}


// Everything that arrives on `fd` until the other side ends it (or 20 s pass).
std::string readToEnd(int fd) {
    std::string received;
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, 20000) > 0) {
        char buffer[512];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        received.append(buffer, std::size_t(got));
    }
    return received;
}

// A TLS server of the test's own on 127.0.0.1, for one connection: once the handshake is done,
// `answer` carries it on (on the server's thread; what it reads times out after 20 s), and
// the connection closes when it returns.
class OneConnectionServer {
public:
    using Answer = std::function<void(SSL* ssl, int fd)>;

    OneConnectionServer(const TestCertificate& certificate, Answer answer)
        : answer_(std::move(answer)), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0 ||
            SSL_CTX_use_certificate_file(context_.get(), certificate.certificate().c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_.get(), certificate.key().c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        port_ = ntohs(at.sin_port);
        thread_ = std::jthread([this] { serve(); });
    }
    ~OneConnectionServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_ = {};
        ::close(listener_);
    }
    OneConnectionServer(const OneConnectionServer&) = delete;
    OneConnectionServer& operator=(const OneConnectionServer&) = delete;

    std::uint16_t port() const { return port_; }  // 0: it could not start

private:
    void serve() {
        // OpenSSL writes without MSG_NOSIGNAL: a client that went away must fail the write,
        // not end the test program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, 20000) <= 0) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        const timeval limit{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(context_.get());
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) answer_(ssl, fd);
        SSL_free(ssl);
        ::close(fd);
    }

    const Answer answer_;
    int listener_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    std::uint16_t port_ = 0;
    std::jthread thread_;
};

// Reads what the client sends until the client ends its side (TLS's closing alert), and only
// then answers "heard: " and what it read, and closes.
void answerOnceTheClientEnds(SSL* ssl, int) {
    std::string heard;
    char buffer[512];
    int got = 0;
    while ((got = SSL_read(ssl, buffer, sizeof buffer)) > 0) heard.append(buffer, std::size_t(got));
    if (SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN) {
        const std::string answer = "heard: " + heard;
        SSL_write(ssl, answer.data(), int(answer.size()));
        SSL_shutdown(ssl);
    }
}

}  // namespace

TEST(TurnTlsTunnel, TakesTurnsUrlsWithCredentialsAndGivesTheAgentATcpTurnUrl) {
    for (const char* url : {"turns:u:p%2B@turn.example:443?transport=tcp", "turns:u:p%2B@turn.example", "turns:u:p%2B@[::1]:5349",
                            "turns:u:p%2B@127.0.0.1:65535"}) {
        SCOPED_TRACE(url);
        const std::optional<TurnTlsTunnel::Opened> opened = TurnTlsTunnel::open(*TurnUrl::parse(url));
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->turnUrl.text(), "turn:u:p%2B@127.0.0.1:" + std::to_string(opened->tunnel->localPort()) + "?transport=tcp");
    }
    // A relay needs its credentials, and only "turns:" needs a tunnel.
    for (const char* url : {"turns:turn.example:443", "turn:u:p@turn.example:3478"})
        EXPECT_FALSE(TurnTlsTunnel::open(*TurnUrl::parse(url))) << url;
}

TEST(TurnTlsTunnel, CarriesTurnOverTlsToAServerWhoseCertificateIsTrustedAndNamesIt) {
    TurnServer server(TurnServer::Transport::tls);
    TurnServer elsewhere(TurnServer::Transport::tls, QStringLiteral("DNS:turn.example"));  // a certificate for another host
    ASSERT_TRUE(server.ready() && elsewhere.ready()) << "turnserver (coturn) on 127.0.0.1";
    QTemporaryDir folder;
    const std::string nothingTrusted = folder.filePath(QStringLiteral("none.pem")).toStdString();
    std::ofstream(nothingTrusted).close();

    struct Case {
        const char* name;
        std::string host;
        std::uint16_t port;
        std::string trusted;  // the authorities' file
        std::optional<unsigned> answer;
    };
    const Case cases[] = {
        // 0x0113: the server's "unauthorized" answer to an allocation without credentials,
        // which it sends only over the TLS connection.
        {"by address", "127.0.0.1", server.port(), server.certificate(), 0x0113},
        {"by name", "localhost", server.port(), server.certificate(), 0x0113},
        {"no authority trusted", "127.0.0.1", server.port(), nothingTrusted, std::nullopt},
        {"trusted, but for another host", "127.0.0.1", elsewhere.port(), elsewhere.certificate(), std::nullopt},
        {"trusted, but for another name", "localhost", elsewhere.port(), elsewhere.certificate(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrustedCertificates trusted(c.trusted);
        TurnTlsTunnel tunnel(c.host, c.port);
        EXPECT_EQ(allocationAnswer(tunnel.localPort()), c.answer);
    }
}

TEST(TurnTlsTunnel, EndingTheTunnelEndsItsConnectionsAtOnce) {
    TurnServer server(TurnServer::Transport::tls);
    ASSERT_TRUE(server.ready()) << "turnserver (coturn) on 127.0.0.1";
    TrustedCertificates trusted(server.certificate());
    auto tunnel = std::make_unique<TurnTlsTunnel>("127.0.0.1", server.port());
    const int fd = connectTo(tunnel->localPort());
    ASSERT_GE(fd, 0);
    tunnel.reset();  // returns without waiting for the server
    char byte = 0;
    pollfd wait{fd, POLLIN, 0};
    ASSERT_GT(::poll(&wait, 1, 5000), 0);
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "the agent's connection is closed";
    ::close(fd);
}

TEST(TurnTlsTunnel, WhatTheServerSendsAfterTheAgentEndedItsSideStillReachesTheAgent) {
    TestCertificate certificate(QStringLiteral("IP:127.0.0.1"));
    ASSERT_TRUE(certificate.made());
    OneConnectionServer server(certificate, answerOnceTheClientEnds);
    ASSERT_NE(server.port(), 0);
    TrustedCertificates trusted(certificate.certificate());
    TurnTlsTunnel tunnel("127.0.0.1", server.port());
    const int fd = connectTo(tunnel.localPort());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "request", 7, MSG_NOSIGNAL), 7);
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);  // the agent's half-close
    // The server learns of it as TLS's closing alert, and its answer still comes through.
    EXPECT_EQ(readToEnd(fd), "heard: request");
    ::close(fd);
}

TEST(TurnTlsTunnel, AConnectionNoThreadCanBeMadeForIsRefusedAndTheTunnelGoesOn) {
    TurnServer server(TurnServer::Transport::tls);
    ASSERT_TRUE(server.ready()) << "turnserver (coturn) on 127.0.0.1";
    TrustedCertificates trusted(server.certificate());
    // In a child process, where the number of processes a user may run is lowered below what
    // it runs: no thread can be made for a connection (EAGAIN).
    Fixtures::inChildProcess([&] {
        TurnTlsTunnel tunnel("127.0.0.1", server.port());
        ASSERT_TRUE(Fixtures::becomeUnprivileged());  // root is not held to the limit
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &before), 0);
        rlimit none = before;
        none.rlim_cur = 1;
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
        EXPECT_EQ(allocationAnswer(tunnel.localPort()), std::nullopt) << "refused: closed without an answer";
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &before), 0);
        EXPECT_EQ(allocationAnswer(tunnel.localPort()), 0x0113u) << "the tunnel still carries the next connection";
    });
}

namespace {

// Byte `at` of what the server below sends.
char sentAt(std::size_t at) { return char('a' + at % 26); }

// Once the client has sent something, answers `bytes` bytes, or, with none, records of 1000
// bytes until the connection takes no more (the client takes nothing in). Then resets the
// connection, as a server that ends with the client's data unread does, once the client's side
// has taken in what it could. `delivered()` tells how much of the answer that was, in whole
// records: what the client's side can decrypt.
class AnswerAndReset {
public:
    explicit AnswerAndReset(std::size_t bytes) : bytes_(bytes) {}

    void operator()(SSL* ssl, int fd) {
        char request[512];
        if (SSL_read(ssl, request, sizeof request) <= 0) return;
        const std::optional<std::size_t> taken = bytes_ > 0 ? answer(ssl, fd) : flood(ssl, fd);
        // The reset drops what is still to send, nothing the client's side took in.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        std::lock_guard guard(lock_);
        delivered_ = taken;
    }

    // Once it has reset the connection: the bytes of its answer the client's side took in.
    std::optional<std::size_t> delivered() const {
        std::lock_guard guard(lock_);
        return delivered_;
    }

private:
    static constexpr std::size_t record = 1000;

    // Sends `bytes_` and waits until the client's side has taken them in.
    std::optional<std::size_t> answer(SSL* ssl, int fd) const {
        std::string text(bytes_, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = sentAt(i);
        if (SSL_write(ssl, text.data(), int(text.size())) != int(text.size())) return std::nullopt;
        int unsent = 1;
        for (int i = 0; i < 20000 && ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0; ++i) ::usleep(1000);
        return unsent == 0 ? std::optional(bytes_) : std::nullopt;
    }

    // Sends records until the connection has taken no more for a while; the records the
    // client's side took in whole, from what the connection has sent and what it still holds.
    std::optional<std::size_t> flood(SSL* ssl, int fd) const {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::vector<std::uint64_t> ends;  // where each record ended in what the connection was given
        std::string text(record, '\0');
        for (std::size_t sent = 0; sent < 256 * 1024 * 1024;) {
            for (std::size_t i = 0; i < record; ++i) text[i] = sentAt(sent + i);
            const int wrote = SSL_write(ssl, text.data(), int(text.size()));
            if (wrote > 0) {
                sent += record;
                ends.push_back(BIO_number_written(SSL_get_wbio(ssl)));
                continue;
            }
            if (SSL_get_error(ssl, wrote) != SSL_ERROR_WANT_WRITE) return std::nullopt;
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, 300) == 0) break;  // full all the way to the client
        }
        int held = 0;
        if (::ioctl(fd, SIOCOUTQ, &held) != 0) return std::nullopt;
        const std::uint64_t taken = BIO_number_written(SSL_get_wbio(ssl)) - std::uint64_t(held);
        return std::size_t(std::count_if(ends.begin(), ends.end(), [&](std::uint64_t end) { return end <= taken; })) * record;
    }

    const std::size_t bytes_;
    mutable std::mutex lock_;
    std::optional<std::size_t> delivered_;
};

}  // namespace

// A server that ends its connection at once after its last answer (a reset, not waiting for
// what the agent still sends): all it sent still reaches the agent, also what waited for the
// agent, slow to take it, in the tunnel and in the server's connection.
TEST(TurnTlsTunnel, WhatTheServerSentBeforeItEndedStillReachesTheAgent) {
    TestCertificate certificate(QStringLiteral("IP:127.0.0.1"));
    ASSERT_TRUE(certificate.made());
    TrustedCertificates trusted(certificate.certificate());
    struct Case {
        const char* name;
        std::size_t bytes;  // 0: as much as the connections hold
    };
    const Case cases[] = {{"a short answer", 100}, {"an answer that fills every buffer on the way", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerAndReset answer(c.bytes);
        OneConnectionServer server(certificate, std::ref(answer));
        ASSERT_NE(server.port(), 0);
        TurnTlsTunnel tunnel("127.0.0.1", server.port());
        const int fd = connectTo(tunnel.localPort(), 4096);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, "request", 7, MSG_NOSIGNAL), 7);
        // The agent takes nothing in until the server has ended.
        ASSERT_TRUE(Fixtures::waitFor([&] { return answer.delivered().has_value(); }, 60)) << "the server answered and reset";
        const std::size_t delivered = *answer.delivered();
        const std::string received = readToEnd(fd);
        ::close(fd);
        std::printf("%s: %zu of %zu bytes reached the agent\n", c.name, received.size(), delivered);
        EXPECT_EQ(received.size(), delivered);
        std::size_t same = 0;
        while (same < received.size() && received[same] == sentAt(same)) ++same;
        EXPECT_EQ(same, received.size()) << "in order and unchanged";
    }
}
