/*
 * Decodes and encodes UTF-8 one scalar at a time. The length, validity and count functions are
 * loops over next, and they end because it advances the index by at least one byte per call. next
 * reads the byte at the index without a bounds check, so callers must keep the index below the
 * size of the text.
 */
#include "orvex/Utf8.h"

namespace Orvex::Utf8 {

char32_t next(std::string_view text, std::size_t& index) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) {
        ++index;
        return lead;
    }
    std::size_t length = 0;
    char32_t scalar = 0;
    // The smallest scalar that needs this many bytes. It exposes overlong forms: C0 80 decodes to
    // 0, which is below 0x80.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, scalar = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, scalar = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, scalar = lead & 0x07, minimum = 0x10000;
    } else {
        ++index;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text gives up only its lead byte; the bytes after it
    // are decoded on their own.
    if (index + length > text.size()) {
        ++index;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(index + k);
        if ((c & 0xC0) != 0x80) {
            ++index;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        scalar = (scalar << 6) | (c & 0x3F);
    }
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        ++index;
        return 0xFFFD;
    }
    index += length;
    return scalar;
}

void append(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    // Scalars from 0x10000 up take a surrogate pair in UTF-16.
    for (std::size_t i = 0; i < text.size();) units += next(text, i) >= 0x10000 ? 2 : 1;
    return units;
}

bool isValid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (next(text, i) == 0xFFFD) {
            // A genuine U+FFFD is three bytes EF BF BD; anything else decoding to it was ill-formed.
            if (i - start != 3 || text.substr(start, 3) != "\xEF\xBF\xBD") return false;
        }
    }
    return true;
}

std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) next(text, i);
    return count;
}

}  // namespace Orvex::Utf8
