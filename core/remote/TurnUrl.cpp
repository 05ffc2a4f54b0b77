/*
 * Takes a TURN URL apart, puts credentials into it and writes it out again. Parsing cuts from the
 * outside in: scheme, query, user information, then port and host, and each cut narrows what the
 * next one searches. User information and query are stored as they stand, so text() can join the
 * parts without escaping anything; only withCredentials escapes, before it stores.
 */
#include "remote/TurnUrl.h"

#include "platform/PercentEncoding.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// control characters.
bool isControlOrSpace(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A host name or IPv4 address: letters, digits and "-._~" (and the bytes of non-ASCII letters,
// which the resolver answers or refuses), nothing that ends or splits a URL's authority.
bool isNameOrAddress(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~';
    });
}

bool isIpv6Address(std::string_view host) {
    return host.find(':') != std::string_view::npos &&
           std::all_of(host.begin(), host.end(), [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

std::optional<std::uint16_t> portOf(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to reach the end of the text, so "80a" is refused, and the range is checked
    // before the cast, which would turn 65536 into 0.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// `text` with every character that is not a Unicode letter, mark or number replaced by its
// UTF-8 bytes as "%XX"; nullopt for ill-formed UTF-8. The ICE agent splits user information at
// ":" and the URL at "@" before it decodes user and password, so no delimiter may stay as it
// is; whole letters stay readable in any script.
std::optional<std::string> escaped(std::string_view text) {
    const std::optional<std::u32string> points = Text::codePoints(text);
    if (!points) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (char32_t c : *points) {
        // Well-formed UTF-8 holds every character in its shortest form.
        const std::string_view bytes = text.substr(at, utf8Length(c));
        // Moves on by the character's byte length, which keeps the byte view in step with the
        // decoded characters.
        at += bytes.size();
        if (Text::isLetterMarkOrNumber(c)) {
            out += bytes;
            continue;
        }
        // The predicate keeps no byte as it is, so "@" becomes "%40".
        out += PercentEncoding::encoded(bytes, [](unsigned char) { return false; });
    }
    return out;
}

}  // namespace

std::optional<TurnUrl> TurnUrl::parse(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), isControlOrSpace)) return std::nullopt;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    TurnUrl url;
    const std::string scheme = Text::lowercasedAscii(std::string(text.substr(0, colon)));
    if (scheme == "turns") url.secure = true;
    else if (scheme != "turn") return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    if (rest.starts_with("//")) rest.remove_prefix(2);

    // The query is cut off first, so an "@" or ":" inside it is never taken for a delimiter of the
    // authority.
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) url.query = std::string(rest.substr(question + 1));
    std::string_view authority = rest.substr(0, question);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        url.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }

    std::string_view portText;
    bool hasPort = false;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view host = authority.substr(1, close - 1);
        if (!isIpv6Address(host)) return std::nullopt;
        url.host = std::string(host);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // The last colon starts the port. An IPv6 address without brackets keeps a colon in its
        // host part and is refused below.
        const std::size_t portColon = authority.rfind(':');
        const std::string_view host = authority.substr(0, portColon);
        if (!isNameOrAddress(host)) return std::nullopt;
        url.host = std::string(host);
        if (portColon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(portColon + 1);
        }
    }
    // A colon with nothing after it, as in "host:", sets hasPort with an empty text and is
    // refused, while "host" alone leaves the port absent.
    if (hasPort) {
        url.port = portOf(portText);
        if (!url.port) return std::nullopt;
    }
    return url;
}

std::optional<TurnUrl> TurnUrl::withCredentials(std::string_view user, std::string_view password) const {
    const std::optional<std::string> escapedUser = escaped(user);
    const std::optional<std::string> escapedPassword = escaped(password);
    if (!escapedUser || !escapedPassword) return std::nullopt;
    TurnUrl url = *this;
    // Replaces user information already there; the colon added here is the only bare one, since
    // both parts are escaped.
    url.userInfo = *escapedUser + ":" + *escapedPassword;
    return url;
}

std::uint16_t TurnUrl::portOrDefault() const { return port.value_or(secure ? 5349 : 3478); }

std::string TurnUrl::text() const {
    std::string out = secure ? "turns:" : "turn:";
    if (userInfo) out += *userInfo + "@";
    // In a parsed URL only an IPv6 host can hold a colon, so the colon tells when to put the
    // brackets back.
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port) out += ":" + std::to_string(*port);
    if (query) out += "?" + *query;
    return out;
}

std::string TurnUrl::uri() const {
    std::string out = text();
    out.insert(out.find(':') + 1, "//");
    return out;
}
