/*
 * Turns bytes into percent escapes and back, one byte at a time with no notion of characters, so a
 * two-byte UTF-8 letter becomes two escapes. Since the path rule does not keep "%", decode gives
 * back exactly what encodePath was given.
 */
#include "platform/PercentEncoding.h"

#include "platform/Text.h"

namespace PercentEncoding {

bool keptInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':                       // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')':  // sub-delimiters
    case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

std::string encoded(std::string_view text, bool (*kept)(unsigned char)) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first, then low: a space, 0x20, gives "%20".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string encodePath(std::string_view text) { return encoded(text, keptInPath); }

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound is checked first, so a "%" among the last two bytes never reads past the end.
        if (text[i] == '%' && i + 2 < text.size() && Text::hexDigitValue(text[i + 1]) >= 0 && Text::hexDigitValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(Text::hexDigitValue(text[i + 1]) * 16 + Text::hexDigitValue(text[i + 2])));
            // Skips both digits, so decoded bytes are not decoded again: "%2541" gives "%41", not
            // "A".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace PercentEncoding
