#include "app/remote/TurnTlsTunnel.h"

#include "app/remote/TurnServer.h"
#include "fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <openssl/ssl.h>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

// A connection to the tunnel at `localPort` of 127.0.0.1; -1 when none.
int connectTo(std::uint16_t localPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// A TLS server of the test's own on 127.0.0.1, for one connection: it reads what the client
// sends until the client ends its side (TLS's closing alert), and only then answers "heard: "
// and what it read, and closes.
class AnswersOnceTheClientEnds {
public:
    explicit AnswersOnceTheClientEnds(const TestCertificate& certificate)
        : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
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
    ~AnswersOnceTheClientEnds() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_ = {};
        ::close(listener_);
    }
    AnswersOnceTheClientEnds(const AnswersOnceTheClientEnds&) = delete;
    AnswersOnceTheClientEnds& operator=(const AnswersOnceTheClientEnds&) = delete;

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
        if (SSL_accept(ssl) == 1) {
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
        SSL_free(ssl);
        ::close(fd);
    }

    int listener_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    std::uint16_t port_ = 0;
    std::jthread thread_;
};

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
    AnswersOnceTheClientEnds server(certificate);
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
