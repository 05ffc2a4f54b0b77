#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A TURN server's URL, taken apart once for everything that reads one: "turn:" (TURN over UDP,
// or over TCP with "?transport=tcp") or "turns:" (TURN over TLS), the scheme in any letter
// case, "//" after it or not, then "user:password@" or nothing, the host (a name, an IPv4
// address, or an IPv6 address in brackets), ":port" or nothing and "?query" or nothing.
//
// The signalling service announces such URLs without user information; the peer's server
// strings carry the credentials in them (`withCredentials`), and the peer hands each to the ICE
// agent (`uri`) or, for TLS, to a tunnel that reaches the host and port (`portOrDefault`).
// User information and query are kept as they stand in the URL, percent-encoded.
struct TurnUrl {
    bool secure = false;                  // "turns:"
    std::optional<std::string> userInfo;  // "user:password", percent-encoded
    std::string host;                     // an IPv6 address without its brackets
    std::optional<std::uint16_t> port;    // 1 to 65535
    std::optional<std::string> query;     // after "?"

    // Nullopt for a URL of another scheme or of another form: no host, a host with characters
    // no host has, a port that is not a number from 1 to 65535, an unclosed bracket, or a
    // control character or space anywhere.
    static std::optional<TurnUrl> parse(std::string_view text);

    // This server with `user` and `password` as its user information, each percent-encoded
    // except for Unicode letters, marks and numbers (so no ":" or "@" of theirs splits the
    // URL); nullopt when either is not well-formed UTF-8.
    std::optional<TurnUrl> withCredentials(std::string_view user, std::string_view password) const;

    // The given port, or the scheme's own: 3478, or 5349 over TLS.
    std::uint16_t portOrDefault() const;

    // "turn:user:password@host:port?query" ("turns:…"; each part only when present): the form
    // of the peer's server strings.
    std::string text() const;
    // The same with "//" after the scheme ("turn://…"): the form the ICE agent parses.
    std::string uri() const;

    bool operator==(const TurnUrl&) const = default;
};
