#include "app/remote/TurnTlsTunnel.h"

#include "app/remote/TurnServer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

// What answers a TURN allocation sent through the tunnel at `localPort`: the STUN message type
// of the answer, or nullopt when the tunnel closed the connection without one.
std::optional<unsigned> allocationAnswer(std::uint16_t localPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(localPort);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<unsigned> answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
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
    }
    ::close(fd);
    return answer;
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(tunnel->localPort());
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    tunnel.reset();  // returns without waiting for the server
    char byte = 0;
    pollfd wait{fd, POLLIN, 0};
    ASSERT_GT(::poll(&wait, 1, 5000), 0);
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "the agent's connection is closed";
    ::close(fd);
}
