#include "tags/PlaylistWriter.h"

#include "platform/Text.h"

#include <cmath>
#include <string_view>

namespace PlaylistWriter {

namespace {

// The length in bytes of the line break starting at `at`, or 0: LF, VT, FF, CR, NEL (U+0085),
// LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

bool hasLineBreak(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lineBreakAt(text, i) != 0) return true;
    }
    return false;
}

// The pieces between line breaks joined by single spaces, spaces and tabs trimmed; UTF-8, a
// name taken from a file name that is not becoming U+FFFD where it is not.
std::string cleaned(std::string_view raw) {
    const std::string text = Text::decodeUtf8Lossy(raw);
    std::string joined;
    std::string piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!joined.empty()) joined += ' ';
        joined += piece;
        piece.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = lineBreakAt(text, i);
        if (length != 0) {
            flush();
            i += length;
        } else {
            piece += text[i++];
        }
    }
    flush();
    const std::size_t first = joined.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return joined.substr(first, joined.find_last_not_of(" \t") - first + 1);
}

std::string durationText(const std::optional<double>& seconds) {
    if (!seconds || !std::isfinite(*seconds)) return "-1";
    const double rounded = std::round(*seconds);
    if (std::fabs(rounded) >= 9.2e18) return "-1";
    return std::to_string(static_cast<long long>(rounded));
}

}  // namespace

std::string m3u8(const std::vector<Entry>& entries) {
    std::string text = "#EXTM3U\n";
    for (const Entry& entry : entries) {
        std::string name;
        for (const std::optional<std::string>& part : {entry.artist, std::optional<std::string>(entry.title)}) {
            if (!part) continue;
            const std::string clean = cleaned(*part);
            if (clean.empty()) continue;
            if (!name.empty()) name += " - ";
            name += clean;
        }
        const std::string path = entry.file.path();
        text += "#EXTINF:" + durationText(entry.duration) + "," + name + "\n";
        // One line of UTF-8 each: a path that would break its line, or that is not UTF-8 (a name
        // from an old drive), is written as its file URL, whose escapes keep every byte.
        const bool plain = !hasLineBreak(path) && Text::codePoints(path).has_value();
        text += (plain ? path : FileUrl::fromPath(path).text()) + "\n";
    }
    return text;
}

}  // namespace PlaylistWriter
