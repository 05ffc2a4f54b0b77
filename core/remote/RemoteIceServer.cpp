/*
 * Reads a server announcement and turns its URLs into the strings for the peer, adding the shared
 * credentials to each TURN URL.
 */
#include "remote/RemoteIceServer.h"

#include "platform/Text.h"
#include "remote/TurnUrl.h"

std::vector<std::string> RemoteIceServer::uris() const {
    std::vector<std::string> result;
    for (const std::string& url : urls) {
        const std::size_t colon = url.find(':');
        if (colon == std::string::npos) continue;
        // Only the copy used for comparison is lowercased: "STUN:h:3478" matches and is passed on
        // unchanged.
        if (Text::lowercasedAscii(url.substr(0, colon)) == "stun") {
            result.push_back(url);
            continue;
        }
        const std::optional<TurnUrl> turn = TurnUrl::parse(url);
        if (!turn || !username || !credential) continue;
        if (const std::optional<TurnUrl> withCredentials = turn->withCredentials(*username, *credential))
            result.push_back(withCredentials->text());
    }
    return result;
}

void from_json(const Json& json, RemoteIceServer& server) {
    try {
        server.urls = JsonCoding::required<std::vector<std::string>>(json, "urls");
    } catch (const JsonCoding::Failure&) {
        // Not a list, so a single string is tried. If "urls" is missing this fails as well, and
        // that second failure reaches the caller.
        server.urls = {JsonCoding::required<std::string>(json, "urls")};
    }
    server.username = JsonCoding::optional<std::string>(json, "username");
    server.credential = JsonCoding::optional<std::string>(json, "credential");
}
