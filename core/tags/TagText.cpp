/*
 * Trims UTF-8 text and parses whole texts as numbers, with the same result under any process
 * locale. Trimming decodes one to three bytes at each end and tests the code point, so a
 * multi-byte space goes as a whole and bytes that do not decode stay. The number parsers accept a
 * text only when the conversion stops exactly at its end. Trimmed results are views into the
 * caller's text and are valid only as long as it is.
 */
#include "tags/TagText.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace TagText {

namespace {

bool isTrimmed(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        // U+200B, the zero width space, lies just outside this range and stays.
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the well-formed sequence of `length` bytes (1 to 3) at `at`, or nothing.
// Every trimmed character lies below U+10000, so longer sequences never need decoding.
std::optional<char32_t> sequenceAt(std::string_view text, std::size_t at, std::size_t length) {
    // This also ends the forward walk: at the end of the text no length fits, so nothing is read
    // there.
    if (at + length > text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
    case 1:
        if (byte(0) < 0x80) return byte(0);
        return std::nullopt;
    case 2:
        if ((byte(0) & 0xE0) == 0xC0 && isContinuation(byte(1)))
            return char32_t((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
        return std::nullopt;
    case 3:
        if ((byte(0) & 0xF0) == 0xE0 && isContinuation(byte(1)) && isContinuation(byte(2)))
            return char32_t((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Length of the trimmed character that starts at `at`, or 0.
std::size_t trimmedLengthAt(std::string_view text, std::size_t at) {
    for (std::size_t length = 1; length <= 3; ++length)
        if (auto c = sequenceAt(text, at, length); c && isTrimmed(*c)) return length;
    return 0;
}

// Length of the trimmed character that ends just before `end`, or 0.
std::size_t trimmedLengthBefore(std::string_view text, std::size_t end) {
    // A continuation byte alone does not decode, so the length grows until the lead byte is
    // included: for E3 80 80, lengths 1 and 2 fail and 3 gives U+3000. The bound on `end` keeps
    // the subtraction from wrapping.
    for (std::size_t length = 1; length <= 3 && length <= end; ++length)
        if (auto c = sequenceAt(text, end - length, length); c && isTrimmed(*c)) return length;
    return 0;
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

locale_t cLocale() {
    // Created on first use and kept for the life of the process; the language makes this
    // initialization safe across threads.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (std::size_t n = trimmedLengthAt(text, begin)) begin += n;
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t n = trimmedLengthBefore(text, end);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::size_t digitsStart = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) digitsStart = 1;
    // Refuses an empty text and a lone sign, so text[0] exists below.
    if (digitsStart == text.size()) return std::nullopt;
    for (std::size_t i = digitsStart; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    const char* begin = text[0] == '+' ? text.data() + 1 : text.data();
    const char* end = text.data() + text.size();
    std::int64_t value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    // Only digits and a sign get this far, so what can still fail is the range:
    // 9223372036854775808 gives nothing.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<double> cNumber(std::string_view text) {
    // strtod_l would skip leading white space, so it has to be refused beforehand.
    if (text.empty() || isCSpace(text.front())) return std::nullopt;
    // strtod_l needs a terminating zero, which a view does not promise.
    const std::string terminated(text);
    if (terminated.find('\0') != std::string::npos) return std::nullopt;
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
    char* stop = nullptr;
    const double value = strtod_l(terminated.c_str(), &stop, locale);
    // "4e1" is consumed whole and gives 40; "4 stars" stops after the 4 and gives nothing.
    if (stop == terminated.c_str() || stop != terminated.c_str() + terminated.size()) return std::nullopt;
    return value;
}

}  // namespace TagText
