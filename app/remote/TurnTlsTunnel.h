#pragma once

#include "remote/TurnUrl.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// TURN over TLS for the WebRTC peer. webrtcbin's ICE agent (libnice) takes "turns://"
// servers but reaches them over plain TCP, without TLS, so a server that speaks only TLS on
// that port (as on 443, often the one way out of a venue's or hotel's network) never answers.
// A tunnel listens on a free port of 127.0.0.1 and carries each connection made to it to the
// TURN server over TLS, both ways, until either side ends it; the agent is given the tunnel
// as a TCP TURN server. The server's certificate must chain to an authority the system
// trusts (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply) and name the
// server's host; otherwise the connection is dropped, and with it that relay. TLS 1.2 at
// least.
//
// Threads of its own ("Ravelmint tls"), one that accepts and one per connection, carry the
// connections. Destroying the tunnel ends them all at once, also a handshake under way; only
// a server name still being resolved holds it up until the resolver answers.
class TurnTlsTunnel {
public:
    // `host` (a name, an IPv4 address, or an IPv6 address without brackets) and `port` of the
    // TURN server. Throws std::runtime_error when no local port can be had. Nothing is
    // resolved or connected before the agent connects.
    TurnTlsTunnel(std::string host, std::uint16_t port);
    ~TurnTlsTunnel();
    TurnTlsTunnel(const TurnTlsTunnel&) = delete;
    TurnTlsTunnel& operator=(const TurnTlsTunnel&) = delete;

    // The port on 127.0.0.1 to give the agent.
    std::uint16_t localPort() const { return localPort_; }

    // A tunnel to the "turns:" server `server`, which must carry its credentials, and the TCP
    // TURN URL to give the agent in its place: the same credentials at the tunnel's port of
    // 127.0.0.1 ("turn:user:password@127.0.0.1:<local port>?transport=tcp"). Nullopt for a
    // server of another scheme or without credentials, or when no tunnel can be made.
    struct Opened;
    static std::optional<Opened> open(const TurnUrl& server);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint16_t localPort_ = 0;
};

struct TurnTlsTunnel::Opened {
    TurnUrl turnUrl;
    std::unique_ptr<TurnTlsTunnel> tunnel;
};
