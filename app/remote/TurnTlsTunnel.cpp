#include "app/remote/TurnTlsTunnel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// How long making one connection to the server (resolving aside) and its handshake may take.
constexpr int connectMilliseconds = 10000;
// Connections carried at once; the agent makes one per server, more are refused.
constexpr std::size_t maxConnections = 8;
constexpr std::size_t chunk = 16 * 1024;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool isIpAddress(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

struct TurnTlsTunnel::State {
    std::string host;
    std::uint16_t port = 0;
    Fd listener;
    Fd wake;  // readable once the tunnel ends: every wait of every thread wakes
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{nullptr, SSL_CTX_free};
    struct Connection {
        std::atomic<bool> done{false};
        std::jthread thread;
    };
    std::mutex lock;
    std::vector<std::unique_ptr<Connection>> connections;  // under `lock`
    std::jthread acceptor;

    bool ended() const {
        pollfd wait{wake.get(), POLLIN, 0};
        return ::poll(&wait, 1, 0) > 0;
    }

    // Waits until `fd` is ready for `events` or the tunnel ends (false), at most `milliseconds`
    // (-1: no limit).
    bool waitFor(int fd, short events, int milliseconds) const {
        pollfd waits[2] = {{fd, events, 0}, {wake.get(), POLLIN, 0}};
        while (true) {
            const int ready = ::poll(waits, 2, milliseconds);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || waits[1].revents) return false;
            return true;
        }
    }

    void acceptLoop() {
        pthread_setname_np(pthread_self(), "Ravelmint tls");
        while (waitFor(listener.get(), POLLIN, -1)) {
            Fd agent(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!agent) {
                // Out of descriptors, say: try again a little later rather than at once.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                    pollfd end{wake.get(), POLLIN, 0};
                    ::poll(&end, 1, 100);
                }
                continue;
            }
            std::lock_guard guard(lock);
            std::erase_if(connections, [](const std::unique_ptr<Connection>& each) { return each->done.load(); });
            if (connections.size() >= maxConnections) continue;
            auto connection = std::make_unique<Connection>();
            try {
                connection->thread = std::jthread([this, done = &connection->done, agent = std::move(agent)]() mutable {
                    carry(std::move(agent));
                    done->store(true);
                });
            } catch (const std::system_error&) {
                // No thread can be made now (the process or the user is at its limit): this
                // connection is refused (its socket went with the thread's function) and the
                // agent tries again or does without this relay; the tunnel goes on.
                continue;
            }
            connections.push_back(std::move(connection));
        }
    }

    // A nonblocking connection to the server, or none.
    Fd connectToServer() const {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return Fd();
        std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
        for (addrinfo* each = found; each && !ended(); each = each->ai_next) {
            Fd server(::socket(each->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!server) continue;
            if (::connect(server.get(), each->ai_addr, each->ai_addrlen) != 0) {
                if (errno != EINPROGRESS || !waitFor(server.get(), POLLOUT, connectMilliseconds)) continue;
                int error = 0;
                socklen_t length = sizeof error;
                if (::getsockopt(server.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) continue;
            }
            const int on = 1;
            ::setsockopt(server.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return server;
        }
        return Fd();
    }

    // Waits for what `ssl` asked for after a call that returned `result`; false when the
    // call failed for good or the tunnel ended.
    bool waitForTls(SSL* ssl, int result, int fd, int milliseconds) const {
        switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ: return waitFor(fd, POLLIN, milliseconds);
        case SSL_ERROR_WANT_WRITE: return waitFor(fd, POLLOUT, milliseconds);
        default: return false;
        }
    }

    // Carries one connection of the agent to the server and back until either side ends it.
    void carry(Fd agent) {
        pthread_setname_np(pthread_self(), "Ravelmint tls");
        // OpenSSL writes to the server without MSG_NOSIGNAL: a server that went away must fail
        // the write, not end the program. The signal stays with this thread, which ends.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        Fd server = connectToServer();
        if (!server) return;
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
        if (!ssl || SSL_set_fd(ssl.get(), server.get()) != 1) return;
        SSL_set_mode(ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (isIpAddress(host)) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1) return;
        } else {
            if (SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1 || SSL_set1_host(ssl.get(), host.c_str()) != 1) return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectMilliseconds);
        while (true) {
            const int result = SSL_connect(ssl.get());
            if (result == 1) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !waitForTls(ssl.get(), result, server.get(), int(left))) {
                ERR_clear_error();
                return;
            }
        }
        relay(agent.get(), server.get(), ssl.get());
        ERR_clear_error();
    }

    // Both ways at once on nonblocking sockets: what one side sent waits in its buffer until
    // the other side took all of it, so neither side is read faster than the other writes.
    // When the agent ends its side (a half-close), the server is told so with TLS's own
    // closing alert once everything the agent sent has gone, and what the server still sends
    // goes on reaching the agent until the server ends too. When the server ends (its closing
    // alert, its end of the connection, a reset or a failure), everything it sent before still
    // reaches the agent: what waits here and what is still to be read from its connection; then
    // the agent is told the end. The agent's own end (both ways) ends the relay at once:
    // nothing can reach it any more.
    void relay(int agent, int server, SSL* ssl) const {
        std::vector<char> up, down;  // agent to server, server to agent
        std::vector<char> buffer(chunk);
        short upWants = POLLOUT, downWants = POLLIN;  // what the TLS side needs for each way
        bool agentEnded = false;                      // the agent sent its last byte
        bool serverTold = false;                      // and the server has been told
        bool serverGone = false;                      // the server's connection ended or failed
        bool serverEnded = false;                     // and all it sent has been read
        while (true) {
            bool moved = true;
            while (moved) {
                moved = false;
                if (up.empty() && !agentEnded) {
                    const ssize_t got = ::recv(agent, buffer.data(), buffer.size(), 0);
                    if (got == 0) agentEnded = moved = true;
                    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
                    if (got > 0) up.assign(buffer.begin(), buffer.begin() + got), moved = true;
                }
                // What the agent sends once the server went has nowhere to go.
                if (serverGone) up.clear();
                if (!up.empty()) {
                    const int wrote = SSL_write(ssl, up.data(), int(up.size()));
                    if (wrote > 0) {
                        up.erase(up.begin(), up.begin() + wrote);
                        moved = true;
                    } else if (!wants(ssl, wrote, upWants)) {
                        serverGone = moved = true;
                    }
                }
                if (agentEnded && up.empty() && !serverTold && !serverGone) {
                    const int shut = SSL_shutdown(ssl);
                    if (shut >= 0) serverTold = moved = true;
                    else if (!wants(ssl, shut, upWants)) serverGone = moved = true;
                }
                if (down.empty() && !serverEnded) {
                    const int got = SSL_read(ssl, buffer.data(), int(buffer.size()));
                    if (got > 0) {
                        down.assign(buffer.begin(), buffer.begin() + got);
                        moved = true;
                    } else if (!wants(ssl, got, downWants) || serverGone) {
                        // The server's end, or its connection failed: nothing more comes
                        // (once it went, a wait for more is one too).
                        serverGone = serverEnded = moved = true;
                    }
                }
                if (!down.empty()) {
                    const ssize_t sent = ::send(agent, down.data(), down.size(), MSG_NOSIGNAL);
                    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
                    if (sent > 0) down.erase(down.begin(), down.begin() + sent), moved = true;
                }
            }
            if (serverEnded && down.empty()) {
                endAgent(agent, buffer);
                return;
            }
            const bool upWaits = !up.empty() || (agentEnded && !serverTold);
            // A server that went is not waited on (its end would wake every wait): only the
            // agent's room for what is left is.
            pollfd waits[3] = {{agent, short((up.empty() && !agentEnded ? POLLIN : 0) | (down.empty() ? 0 : POLLOUT)), 0},
                               {serverGone ? -1 : server, short((upWaits ? upWants : 0) | (down.empty() ? downWants : 0)), 0},
                               {wake.get(), POLLIN, 0}};
            if (::poll(waits, 3, -1) < 0 && errno != EINTR) return;
            if (waits[2].revents) return;
            // The agent's side failed, or hung up, which it does only once it is closed both
            // ways: nothing the server sends can reach it.
            if (waits[0].revents & (POLLNVAL | POLLERR | POLLHUP)) return;
            // The server's side failed or hung up: what it sent before is still read.
            if (waits[1].revents & (POLLNVAL | POLLERR | POLLHUP)) serverGone = true;
        }
    }

    // The server has ended and everything it sent is in the agent's connection: the agent is
    // told the end after it. The connection is closed once the agent has ended its side too
    // (what it still sends is dropped): closing it with the agent's data unread would reset
    // it, and take what the agent has not yet received with it. At most `connectMilliseconds`.
    void endAgent(int agent, std::vector<char>& buffer) const {
        ::shutdown(agent, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectMilliseconds);
        while (true) {
            const ssize_t got = ::recv(agent, buffer.data(), buffer.size(), 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
            if (got > 0) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !waitFor(agent, POLLIN, int(left))) return;
        }
    }

    // Whether the TLS call that returned `result` only waits for the socket (noting for what
    // in `wanted`), rather than having failed or met the server's end.
    static bool wants(SSL* ssl, int result, short& wanted) {
        switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ: wanted = POLLIN; return true;
        case SSL_ERROR_WANT_WRITE: wanted = POLLOUT; return true;
        default: return false;
        }
    }
};

TurnTlsTunnel::TurnTlsTunnel(std::string host, std::uint16_t port) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.host = std::move(host);
    s.port = port;
    s.context.reset(SSL_CTX_new(TLS_client_method()));
    if (!s.context || SSL_CTX_set_min_proto_version(s.context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(s.context.get()) != 1)
        throw std::runtime_error("no TLS context for the TURN server");
    SSL_CTX_set_verify(s.context.get(), SSL_VERIFY_PEER, nullptr);
    s.wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    s.listener = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s.wake || !s.listener) throw std::runtime_error("no socket for the TURN tunnel");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (::bind(s.listener.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(s.listener.get(), 8) != 0 ||
        ::getsockname(s.listener.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw std::runtime_error("no local port for the TURN tunnel");
    localPort_ = ntohs(local.sin_port);
    s.acceptor = std::jthread([&s] { s.acceptLoop(); });
}

TurnTlsTunnel::~TurnTlsTunnel() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(state_->wake.get(), &one, sizeof one);
    if (state_->acceptor.joinable()) state_->acceptor.join();
    // Each connection ends at its next wait (resolving a name is the one step that does not
    // wait on the tunnel's end) and is joined here.
    std::vector<std::unique_ptr<State::Connection>> connections;
    {
        std::lock_guard guard(state_->lock);
        connections.swap(state_->connections);
    }
}

std::optional<TurnTlsTunnel::Opened> TurnTlsTunnel::open(const TurnUrl& server) {
    if (!server.secure || !server.userInfo) return std::nullopt;  // a relay needs its credentials
    try {
        auto tunnel = std::make_unique<TurnTlsTunnel>(server.host, server.portOrDefault());
        TurnUrl local{false, server.userInfo, "127.0.0.1", tunnel->localPort(), "transport=tcp"};
        return Opened{std::move(local), std::move(tunnel)};
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}
