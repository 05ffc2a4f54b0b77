#include "remote/RemoteIceServer.h"

#include "platform/PercentEncoding.h"
#include "platform/Text.h"

#include <string_view>

namespace {

std::size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// `text` with every character that is not a Unicode letter, mark or number replaced by its
// UTF-8 bytes as "%XX"; nullopt for ill-formed UTF-8. The peer splits a TURN URL at ":" and
// "@" before it decodes user and password, so no delimiter may stay as it is; whole letters
// stay readable in any script.
std::optional<std::string> escaped(std::string_view text) {
    const std::optional<std::u32string> points = Text::codePoints(text);
    if (!points) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (char32_t c : *points) {
        // Well-formed UTF-8 holds every character in its shortest form.
        const std::string_view bytes = text.substr(at, utf8Length(c));
        at += bytes.size();
        if (Text::isLetterMarkOrNumber(c)) {
            out += bytes;
            continue;
        }
        out += PercentEncoding::encoded(bytes, [](unsigned char) { return false; });
    }
    return out;
}

}  // namespace

std::vector<std::string> RemoteIceServer::uris() const {
    std::vector<std::string> result;
    for (const std::string& url : urls) {
        const std::size_t colon = url.find(':');
        if (colon == std::string::npos) continue;
        const std::string scheme = Text::lowercasedAscii(url.substr(0, colon));
        const std::string_view rest = std::string_view(url).substr(colon + 1);
        if (scheme == "stun") {
            result.push_back(url);
        } else if (scheme == "turn" || scheme == "turns") {
            if (!username || !credential) continue;
            const std::optional<std::string> user = escaped(*username);
            const std::optional<std::string> secret = escaped(*credential);
            if (!user || !secret) continue;
            result.push_back(scheme + ":" + *user + ":" + *secret + "@" + std::string(rest));
        }
    }
    return result;
}

void from_json(const Json& json, RemoteIceServer& server) {
    try {
        server.urls = JsonCoding::required<std::vector<std::string>>(json, "urls");
    } catch (const JsonCoding::Failure&) {
        server.urls = {JsonCoding::required<std::string>(json, "urls")};
    }
    server.username = JsonCoding::optional<std::string>(json, "username");
    server.credential = JsonCoding::optional<std::string>(json, "credential");
}
