#pragma once

#include "fixtures/Waiting.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A self-signed certificate made for the case (EC P-256, two days), naming `names` (subject
// alternative names), with its key, in a folder of its own that ends with the object.
class TestCertificate {
public:
    explicit TestCertificate(const QString& names) {
        if (!folder_.isValid()) return;
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + names, QStringLiteral("-keyout"),
                       QString::fromStdString(key()), QStringLiteral("-out"), QString::fromStdString(certificate())});
        made_ = openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }

    bool made() const { return made_; }
    // The certificate's file (PEM), which a client trusts it through.
    std::string certificate() const { return folder_.path().toStdString() + "/cert.pem"; }
    std::string key() const { return folder_.path().toStdString() + "/key.pem"; }

private:
    QTemporaryDir folder_;
    bool made_ = false;
};

// A TURN server of the test's own: coturn's turnserver on 127.0.0.1, with no configuration
// file, long-term credentials (`user`, `password`) and clients taken over exactly one
// transport, plain TCP or TLS. For TLS it presents a certificate made for the case, naming
// `names` (subject alternative names, 127.0.0.1 and localhost unless told otherwise;
// `certificate()`, the file a client trusts it through). What it says of its sessions is in
// `log()`. Ends with the object.
class TurnServer {
public:
    enum class Transport { tcp, tls };

    static constexpr const char* user = "relay";
    static constexpr const char* password = "pass+word";

    explicit TurnServer(Transport transport, const QString& names = QStringLiteral("IP:127.0.0.1,DNS:localhost")) {
        if (!folder_.isValid()) return;
        if (transport == Transport::tls && !certificate_.emplace(names).made()) return;
        port_ = freePort();
        const std::uint16_t otherPort = freePort();
        if (port_ == 0 || otherPort == 0) return;
        QStringList arguments = {
            QStringLiteral("-n"), QStringLiteral("--no-cli"), QStringLiteral("--listening-ip=127.0.0.1"),
            QStringLiteral("--relay-ip=127.0.0.1"), QStringLiteral("--allow-loopback-peers"), QStringLiteral("--lt-cred-mech"),
            QStringLiteral("--user=%1:%2").arg(QString::fromUtf8(user), QString::fromUtf8(password)),
            QStringLiteral("--realm=ravelmint.test"), QStringLiteral("--no-udp"), QStringLiteral("--no-dtls"),
            QStringLiteral("--userdb=%1/turndb").arg(folder_.path()), QStringLiteral("--pidfile=%1/turnserver.pid").arg(folder_.path()),
            QStringLiteral("--log-file=stdout"), QStringLiteral("--Verbose")};
        if (transport == Transport::tcp) {
            arguments << QStringLiteral("--no-tls") << QStringLiteral("--listening-port=%1").arg(port_)
                      << QStringLiteral("--tls-listening-port=%1").arg(otherPort);
        } else {
            arguments << QStringLiteral("--no-tcp") << QStringLiteral("--tls-listening-port=%1").arg(port_)
                      << QStringLiteral("--listening-port=%1").arg(otherPort)
                      << QStringLiteral("--cert=%1").arg(QString::fromStdString(certificate()))
                      << QStringLiteral("--pkey=%1").arg(QString::fromStdString(certificate_->key()));
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(logPath());
        process_.start(QStringLiteral("turnserver"), arguments);
        if (!process_.waitForStarted(5000)) return;
        // Ready once its listener takes a connection.
        ready_ = Fixtures::waitFor([&] { return accepts(port_); }, 20, std::chrono::milliseconds(20));
    }
    ~TurnServer() {
        if (process_.state() != QProcess::NotRunning) {
            resume();
            process_.terminate();
            if (!process_.waitForFinished(5000)) process_.kill();
            process_.waitForFinished(5000);
        }
    }
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }

    // The server stops answering, as one that hangs or whose network went: its connections
    // stay open, and nothing sent to it is answered. `resume` takes it up again.
    void pause() { ::kill(pid_t(process_.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(process_.processId()), SIGCONT); }
    std::string certificate() const { return certificate_ ? certificate_->certificate() : std::string(); }

    // Its log so far: a line for each session's events ("new, realm=…, username=…" for an
    // allocation, "refreshed, … lifetime=0" where the client gave one back).
    std::string log() const {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // Whether something listens at `port` of 127.0.0.1.
    static bool accepts(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = loopback(port);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        ::close(fd);
        return connected;
    }

private:
    QString logPath() const { return folder_.filePath(QStringLiteral("turnserver.log")); }

    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return at;
    }

    // A TCP port of 127.0.0.1 that was free a moment ago.
    static std::uint16_t freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = loopback(0);
        socklen_t length = sizeof at;
        std::uint16_t port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0)
            port = ntohs(at.sin_port);
        ::close(fd);
        return port;
    }

    std::optional<TestCertificate> certificate_;  // for TLS
    QTemporaryDir folder_;
    QProcess process_;
    std::uint16_t port_ = 0;
    bool ready_ = false;
};

// SSL_CERT_FILE set to `file` while the object lives (the authorities OpenSSL trusts by
// default), then as it was.
class TrustedCertificates {
public:
    explicit TrustedCertificates(const std::string& file) {
        if (const char* before = std::getenv("SSL_CERT_FILE")) previous_ = before;
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    ~TrustedCertificates() {
        if (previous_)
            ::setenv("SSL_CERT_FILE", previous_->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }
    TrustedCertificates(const TrustedCertificates&) = delete;
    TrustedCertificates& operator=(const TrustedCertificates&) = delete;

private:
    std::optional<std::string> previous_;
};

// A TURN server over TCP alone and one over TLS alone (as on port 443, often the one way out
// of a venue's network), the latter's certificate trusted, with their URLs as the service
// announces them (credentials apart: `TurnServer::user` and `password`).
struct TurnServers {
    TurnServer tcp{TurnServer::Transport::tcp};
    TurnServer tls{TurnServer::Transport::tls};
    TrustedCertificates trusted{tls.certificate()};

    bool ready() const { return tcp.ready() && tls.ready(); }
    std::string tcpUrl() const { return "turn:127.0.0.1:" + std::to_string(tcp.port()) + "?transport=tcp"; }
    std::string tlsUrl(const std::string& host = "127.0.0.1") const { return "turns:" + host + ":" + std::to_string(tls.port()); }

    // The "iceServers" value of the service's "ready" event: `urls` with the servers' credentials.
    static std::string iceServers(const std::vector<std::string>& urls) {
        std::string list;
        for (const std::string& url : urls) list += (list.empty() ? "\"" : ",\"") + url + "\"";
        return R"([{"urls":[)" + list + R"(],"username":")" + TurnServer::user + R"(","credential":")" + TurnServer::password + R"("}])";
    }
};
