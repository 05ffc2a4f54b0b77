#pragma once

#include "config/JsonCoding.h"

#include <optional>
#include <string>
#include <vector>

// One STUN or TURN server as the signalling service announces it, turned into the server
// strings the WebRTC peer takes.
//
// JSON (read only): {"urls":["stun:h:3478","turn:h:3478?transport=udp"],"username":"u",
// "credential":"c"}; "urls" may also be a single string, "username" and "credential" may be
// absent or null.
//
// The strings of `uris` carry the TURN credentials in the clear: they go to the peer and
// nowhere else, never into a log.
struct RemoteIceServer {
    std::vector<std::string> urls;
    std::optional<std::string> username;
    std::optional<std::string> credential;

    // The server strings, one per usable URL in order; never fails, a URL it cannot use is
    // left out:
    // - "stun:…" (scheme in any letter case) as written;
    // - "turn:…" (over UDP, or TCP with "?transport=tcp") and "turns:…" (TURN over TLS) with
    //   both user name and credential, as `TurnUrl::withCredentials(…).text()`:
    //   "turn:user:credential@host:port?query" ("turns:…"), the scheme in lower case, user
    //   and credential percent-encoded except for Unicode letters, marks and numbers (an
    //   ill-formed UTF-8 text cannot be encoded and leaves the URL out); a TURN URL lacking
    //   credentials, or of no valid form (`TurnUrl::parse`), is left out: relays (over TCP or
    //   TLS too) are often the only way out of a venue's network;
    // - any other scheme or a URL without ":" is left out.
    std::vector<std::string> uris() const;

    bool operator==(const RemoteIceServer&) const = default;
};

void from_json(const Json& json, RemoteIceServer& server);
