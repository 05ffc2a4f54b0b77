/*
 * Converts, normalises, compares and splits UTF-8 text, largely through ICU. Case mapping and
 * normalisation go from UTF-8 to ICU's UTF-16 strings and back; the scanning functions walk the
 * bytes directly, and the decoders build their output one code point at a time. Ill-formed input
 * usually becomes U+FFFD, but codePoints rejects it and trimmedWhitespace leaves it as it is. Two
 * things are kept between calls, both made at first use: a collator for each thread and the
 * canonical name of windows-1252.
 */
#include "platform/Text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// ICU reads UTF-8 with every ill-formed sequence replaced by U+FFFD.
icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The "nfc" data serves both directions: UNORM2_COMPOSE gives NFC and UNORM2_DECOMPOSE gives NFD.
// ICU owns the instance, so it is handed out by reference and must not be deleted.
const icu::Normalizer2& normalizer(UNormalization2Mode mode) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getInstance(nullptr, "nfc", mode, status);
    if (U_FAILURE(status) || !instance) throw std::runtime_error(std::string("Unicode normalization data unavailable: ") + u_errorName(status));
    return *instance;
}

icu::UnicodeString normalized(const icu::UnicodeString& text, UNormalization2Mode mode) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = normalizer(mode).normalize(text, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("Unicode normalization failed: ") + u_errorName(status));
    return result;
}

// Spacing marks (category Mc) do not count, so folded keeps them, for instance the Devanagari
// vowel sign U+093E.
bool isCombiningMark(UChar32 c) {
    const int8_t category = u_charType(c);
    return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK;
}

// One collator per thread: creating one is costly, and sharing one across threads would need
// a lock around every comparison.
icu::Collator& naturalCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Under the C locale ICU picks "en_US_POSIX", whose collation is plain ASCII order
        // (every capital before every small letter); names sort by the root rules instead.
        const icu::Locale& preferred = icu::Locale::getDefault();
        const icu::Locale locale = std::string_view(preferred.getVariant()) == "POSIX" ? icu::Locale::getRoot() : preferred;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) {
            // ICU functions return at once when handed a failed status, so it must be cleared
            // before the root locale is tried.
            status = U_ZERO_ERROR;
            made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (U_FAILURE(status) || !made) throw std::runtime_error(std::string("no collator available: ") + u_errorName(status));
        // Accents and case still decide the order, but only between names whose base letters are
        // equal.
        made->setStrength(icu::Collator::TERTIARY);
        // Runs of digits compare by their value: "Track 2" sorts before "Track 10".
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    return *collator;
}

}  // namespace

namespace Text {

// The root locale keeps the result independent of the user's language: "i" becomes "I" under a
// Turkish locale too. The text can grow, as "ß" becomes "SS".
std::string uppercased(std::string_view text) {
    icu::UnicodeString u = unicode(text);
    u.toUpper(icu::Locale::getRoot());
    return utf8(u);
}

// Makes a key that ignores case and accents. Decomposing comes first, because a precomposed letter
// hides its mark: "É" becomes E and U+0301, folds to e and U+0301, and loses the mark to give "e".
// The last step composes again what was only split on the way, such as Hangul syllables.
std::string folded(std::string_view text) {
    icu::UnicodeString u = normalized(unicode(text), UNORM2_DECOMPOSE);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    u = normalized(u, UNORM2_DECOMPOSE);  // folding can leave a precomposed character behind
    icu::UnicodeString kept;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (!isCombiningMark(c)) kept.append(c);
        i += U16_LENGTH(c);
    }
    return utf8(normalized(kept, UNORM2_COMPOSE));
}

std::vector<std::string> splitWhitespace(std::string_view text) {
    // U8_NEXT_UNSAFE below checks neither bounds nor form, so it may run only on this repaired
    // copy. The pieces are cut from the copy too, and can therefore contain U+FFFD.
    const std::string valid = decodeUtf8Lossy(text);
    std::vector<std::string> pieces;
    const auto* bytes = reinterpret_cast<const uint8_t*>(valid.data());
    const auto length = static_cast<int32_t>(valid.size());
    int32_t pieceStart = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT_UNSAFE(bytes, i, c);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            // Whitespace at the start or after other whitespace yields no empty piece: " a  b"
            // gives "a" and "b".
            if (start > pieceStart) pieces.emplace_back(valid.substr(static_cast<std::size_t>(pieceStart), static_cast<std::size_t>(start - pieceStart)));
            pieceStart = i;
        }
    }
    // The last piece has no whitespace after it to end it.
    if (length > pieceStart) pieces.emplace_back(valid.substr(static_cast<std::size_t>(pieceStart)));
    return pieces;
}

std::string trimmedWhitespace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // An ill-formed sequence reads as a negative value and ends the trimming, so its bytes
        // stay in the result.
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // Stepping back is bounded by start, so text that is all whitespace, already consumed by
        // the first loop, gives an empty string.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order = naturalCollator().compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())), icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    // Names the collator holds equal, or cannot compare, fall through to their bytes, so 0 means
    // identical strings. "Track 2" and "Track 02" have the same numeric value; the bytes then put
    // "Track 02" first.
    if (U_SUCCESS(status) && order != UCOL_EQUAL) return order == UCOL_LESS ? -1 : 1;
    // UTF-8 byte order is code-point order.
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        // U8_NEXT moves past at least one byte even on an error, so the loop ends. The bytes 41 FF
        // 42 give "A", U+FFFD, "B"; a replacement takes three bytes, so the output can outgrow the
        // reserved size.
        if (c < 0) {
            appendCodePoint(out, 0xFFFD);
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

// The strict counterpart of decodeUtf8Lossy: one ill-formed sequence discards the whole result.
// Empty input is valid and gives an empty string, not nullopt.
std::optional<std::u32string> codePoints(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) return std::nullopt;
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

bool isLetterMarkOrNumber(char32_t c) {
    if (c > 0x10FFFF) return false;
    // The macro turns the category into a single bit, so one AND tests for several groups at once.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isMarkOrFormat(char32_t c) {
    if (c > 0x10FFFF) return false;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    // Format characters include invisible ones such as the zero-width joiner U+200D.
    return (mask & (U_GC_M_MASK | U_GC_CF_MASK)) != 0;
}

// The append macro checks nothing: the caller must pass a valid code point that is not a
// surrogate.
void appendCodePoint(std::string& out, char32_t c) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    out.append(buffer, static_cast<std::size_t>(length));
}

std::string fromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Latin-1 bytes equal their code points. Without the cast to unsigned char, 0xE9 would be
    // sign-extended where char is signed, instead of giving U+00E9.
    for (char ch : bytes) appendCodePoint(out, static_cast<unsigned char>(ch));
    return out;
}

std::string fromWindows1252(std::string_view bytes) {
    // The code points of 0x80 … 0x9F; 0 marks the undefined bytes, which keep their own value.
    static constexpr char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        // Byte 0x80 takes entry 0, U+20AC; byte 0x81 finds 0 there and stays U+0081.
        const char16_t mapped = byte >= 0x80 && byte <= 0x9F ? high[byte - 0x80] : 0;
        appendCodePoint(out, mapped != 0 ? mapped : byte);
    }
    return out;
}

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter for an encoding name as XML declares one (a letter, then letters, digits, ".",
// "_" and "-"): ICU reads more into a name (options after a comma, data files by path), which
// text from a file must not reach.
Converter converterNamed(std::string_view name) {
    constexpr std::size_t longestName = 64;
    if (name.empty() || name.size() > longestName || !isAsciiLetter(name.front())) return nullptr;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return isAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '-';
    });
    if (!plain) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // The copy supplies the terminating null that ucnv_open needs and a string_view does not
    // promise.
    Converter converter(ucnv_open(std::string(name).c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// ICU's own name of the converter, the same for every alias of one encoding.
std::string canonicalName(UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getName(converter, &status);
    return U_SUCCESS(status) && name ? std::string(name) : std::string();
}

}  // namespace

// Returns nullopt for a name that gives no converter, or when the conversion itself fails.
std::optional<std::string> fromEncoding(std::string_view bytes, std::string_view name) {
    Converter source = converterNamed(name);
    if (!source) return std::nullopt;
    static const std::string windows1252 = [] {
        Converter known = converterNamed("windows-1252");
        return known ? canonicalName(known.get()) : std::string();
    }();
    // Comparing canonical names catches the aliases as well. This encoding goes through the table
    // above, so its undefined bytes keep their own value.
    if (!windows1252.empty() && canonicalName(source.get()) == windows1252) return fromWindows1252(bytes);
    // Checked after the name, so an unknown encoding gives nullopt even for empty input.
    if (bytes.empty()) return std::string();

    UErrorCode status = U_ZERO_ERROR;
    Converter target(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status)) return std::nullopt;
    // A sequence the encoding does not define is replaced (ICU's default), never an error.
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::vector<char> buffer(std::size_t{1} << 16);
    std::vector<UChar> pivot(std::size_t{1} << 12);
    // These pointers and the input position live outside the loop because ucnv_convertEx advances
    // them: between rounds the pivot can hold UTF-16 already decoded but not yet written out.
    // Resetting them each round would lose or repeat text.
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    const char* in = bytes.data();
    bool first = true;
    do {
        // The overflow status of the previous round would make ICU refuse the next call.
        status = U_ZERO_ERROR;
        char* written = buffer.data();
        // The reset flag is true in the first round only, since a later reset would drop the
        // converters' state. Flush is true throughout because the whole input is present, so a
        // sequence cut off at its end is dealt with instead of awaited.
        ucnv_convertEx(target.get(), source.get(), &written, buffer.data() + buffer.size(), &in, bytes.data() + bytes.size(),
                       pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(), first, true, &status);
        first = false;
        // An overflow only means the buffer is full, so its content is kept and the loop goes on:
        // 150,000 bytes of output take three rounds of up to 65,536.
        out.append(buffer.data(), std::size_t(written - buffer.data()));
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

// The caller states the byte order; a leading byte order mark is not interpreted and comes out as
// U+FEFF.
std::string fromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t index) -> char16_t {
        const auto first = static_cast<unsigned char>(bytes[2 * index]);
        const auto second = static_cast<unsigned char>(bytes[2 * index + 1]);
        // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian.
        return static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        // A lead and trail unit make one code point: D83C DFB5 gives U+1F3B5, and the extra
        // increment skips the trail. The bound on i + 1 is tested before the next unit is read.
        if (U16_IS_LEAD(u) && i + 1 < units && U16_IS_TRAIL(unit(i + 1))) {
            appendCodePoint(out, U16_GET_SUPPLEMENTARY(u, unit(i + 1)));
            ++i;
        } else if (U16_IS_SURROGATE(u)) {
            // A surrogate without its partner has no UTF-8 form.
            appendCodePoint(out, 0xFFFD);
        } else {
            appendCodePoint(out, u);
        }
    }
    // The division by two left out an odd last byte; it shows as one replacement.
    if (bytes.size() % 2 != 0) appendCodePoint(out, 0xFFFD);
    return out;
}

std::string composed(std::string_view text) {
    const icu::UnicodeString u = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    // Text already in NFC skips the second pass. A failed check goes on to normalized, which
    // throws if it fails as well.
    if (normalizer(UNORM2_COMPOSE).isNormalized(u, status) && U_SUCCESS(status)) return utf8(u);
    return utf8(normalized(u, UNORM2_COMPOSE));
}

std::string lowercasedAscii(std::string text) {
    for (char& c : text) c = lowercasedAscii(c);
    return text;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // The sizes must match first, because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowercasedAscii(x) == lowercasedAscii(y); });
}

// Gives 0 to 15, or -1 for any other character; 'b' is 1 past 'a', so 11.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace Text
