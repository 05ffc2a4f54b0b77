/*
 * Converts keys between wheel positions, pitch classes, written names and stored records. Text is
 * trimmed once and then offered to the Camelot reader and, if that declines, to the musical one;
 * both cut it by code points, so a multi-byte character is never split. Musical names reach the
 * wheel through fromPitchClass, and pitchClass is the way back. The stored forms bypass the text
 * readers and keep whatever number they hold.
 */
#include "config/CamelotKey.h"

#include "platform/Text.h"

#include <array>
#include <charconv>
#include <vector>

namespace {

// One code point of a UTF-8 text and the bytes it occupies. A byte that does not start a
// well-formed sequence counts as one character of its own (U+FFFD), which is never white
// space, a digit or a note letter.
struct CodePoint {
    char32_t value;
    std::size_t start;
    std::size_t end;
};

// The ranges follow one another and cover the text completely, so callers may cut it at any start
// or end. Text that is not empty gives at least one entry, which parseCamelot and parseMusical
// rely on when they take the last or first one.
std::vector<CodePoint> codePoints(std::string_view text) {
    std::vector<CodePoint> result;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Stays zero for a byte that cannot begin a sequence: a stray continuation byte, 0xC0,
        // 0xC1 or anything above 0xF4.
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        }
        // The length is checked first, so a sequence cut off by the end of the text is not read
        // past it.
        bool wellFormed = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) wellFormed = false;
            value = (value << 6) | (next & 0x3F);
        }
        // Refuses longer encodings than needed, surrogates and values beyond Unicode's last code
        // point. The bytes E0 80 AF, for example, would otherwise read as 0x2F, a plain slash.
        if (wellFormed && ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
                           (length == 4 && (value < 0x10000 || value > 0x10FFFF))))
            wellFormed = false;
        if (!wellFormed) {
            // Moves on by one byte only, so a broken sequence does not swallow a valid character
            // right after it.
            length = 1;
            value = 0xFFFD;
        }
        result.push_back({value, i, i + length});
        i += length;
    }
    return result;
}

// Space separators and the tab: what trimming "white space" removes.
bool isSpaceOrTab(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// White space plus the line breaks.
bool isSpaceOrNewline(char32_t c) {
    return isSpaceOrTab(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The result is a view into `text`, not a copy, so it lasts only as long as the caller's
// characters do.
template <typename Predicate>
std::string_view trimmed(std::string_view text, Predicate isTrimmed) {
    const std::vector<CodePoint> points = codePoints(text);
    std::size_t first = 0;
    std::size_t last = points.size();
    while (first < last && isTrimmed(points[first].value)) ++first;
    while (last > first && isTrimmed(points[last - 1].value)) --last;
    // When everything was trimmed, `first` is one past the last entry and must not be used as an
    // index.
    if (first == last) return text.substr(0, 0);
    return text.substr(points[first].start, points[last - 1].end - points[first].start);
}

// The upper-case form of one character: plain ASCII by table, anything else by the full
// Unicode mapping, which may give several characters ("ß" → "SS", "ﬀ" → "FF").
std::string uppercasedCharacter(std::string_view character) {
    // A malformed byte also arrives here as a single character; it passes through unchanged and
    // matches no letter.
    if (character.size() == 1) {
        char c = character[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return std::string(1, c);
    }
    return Text::uppercased(character);
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Both tables are indexed by pitch class and differ only in spelling: class 1 is Db as a major key
// but C# as a minor one, and class 8 is Ab or G#.
constexpr std::array<const char*, 12> majorNames = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
constexpr std::array<const char*, 12> minorNames = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};

}  // namespace

// Going up a semitone moves seven places round the wheel, and the offset puts C major and A minor
// both on 8: (7 * 0 + 8) % 12 and (7 * 9 + 5) % 12.
CamelotKey CamelotKey::fromPitchClass(int pitchClass, Mode mode) {
    const int number = (7 * pitchClass + (mode == Mode::major ? 8 : 5)) % 12;
    // The remainder runs from 0 to 11 while the wheel runs from 1 to 12. E major gives 36 % 12 = 0
    // and becomes 12B.
    return CamelotKey{number == 0 ? 12 : number, mode};
}

int CamelotKey::pitchClass() const {
    // Reduced modulo 12 first so that any stored number, however large, stays in range;
    // the result is the same as for the unreduced number.
    const auto reduced = static_cast<int>(number % 12);
    // Undoes fromPitchClass by multiplying by 7 again, since 7 * 7 = 49 leaves 1 modulo 12. For
    // 8A, (8 - 5) * 7 = 21 gives 9, the note A.
    int value = ((reduced - (mode == Mode::major ? 8 : 5)) * 7) % 12;
    // The remainder of a negative number is negative in C++: 1B gives -49 % 12 = -1, which becomes
    // 11, the note B.
    if (value < 0) value += 12;
    return value;
}

std::string CamelotKey::description() const { return std::to_string(number) + std::string(rawValue(mode)); }

std::string CamelotKey::musicalName() const {
    const int pc = pitchClass();
    if (mode == Mode::major) return majorNames[static_cast<std::size_t>(pc)];
    return std::string(minorNames[static_cast<std::size_t>(pc)]) + "m";
}

std::string_view CamelotKey::rawValue(Mode mode) { return mode == Mode::minor ? "A" : "B"; }

std::optional<CamelotKey::Mode> CamelotKey::modeFromRawValue(std::string_view text) {
    if (text == "A") return Mode::minor;
    if (text == "B") return Mode::major;
    return std::nullopt;
}

// No text fits both forms, since one starts with a digit and the other with a note letter. A lone
// "A" has no number, so it falls through and reads as A major.
std::optional<CamelotKey> CamelotKey::parsing(std::string_view text) {
    const std::string_view trimmedText = trimmed(text, isSpaceOrNewline);
    if (auto key = parseCamelot(trimmedText)) return key;
    return parseMusical(trimmedText);
}

std::optional<CamelotKey> CamelotKey::parseCamelot(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::vector<CodePoint> points = codePoints(text);
    const CodePoint& last = points.back();
    // Raising the case first lets "8a" through, because modeFromRawValue itself accepts capitals
    // only.
    const auto mode = modeFromRawValue(uppercasedCharacter(text.substr(last.start, last.end - last.start)));
    if (!mode) return std::nullopt;
    const std::string_view rest = trimmed(text.substr(0, last.start), isSpaceOrTab);
    if (rest.empty()) return std::nullopt;
    // Only ASCII digits read as a decimal number; other numeric characters (superscripts,
    // other scripts' digits) and signs make the text unreadable.
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    // A run of digits too long for 64 bits is reported as an error here instead of wrapping into
    // the valid range. Leading zeros do no harm, so "08" reads as 8.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    if (value < 1 || value > 12) return std::nullopt;
    return CamelotKey{value, *mode};
}

std::optional<CamelotKey> CamelotKey::parseMusical(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::vector<CodePoint> points = codePoints(text);
    const std::string upper = uppercasedCharacter(text.substr(points[0].start, points[0].end - points[0].start));
    int pitch = 0;
    switch (upper.empty() ? '\0' : upper[0]) {
    case 'C': pitch = 0; break;
    case 'D': pitch = 2; break;
    case 'E': pitch = 4; break;
    case 'F': pitch = 5; break;
    case 'G': pitch = 7; break;
    case 'A': pitch = 9; break;
    case 'B': pitch = 11; break;
    default: return std::nullopt;
    }
    std::size_t suffixStart = points[0].end;
    if (points.size() > 1) {
        // An accidental must directly follow the letter: "F #m" leaves "#m" as the suffix and is
        // refused.
        const char32_t accidental = points[1].value;
        if (accidental == U'#' || accidental == U'\u266F') {
            pitch += 1;
            suffixStart = points[1].end;
        } else if (accidental == U'b' || accidental == U'\u266D') {
            // A flat adds 11 rather than subtracting 1, so the sum never goes negative: Cb gives
            // 11, and Bb gives 22, which the final modulo turns into 10.
            pitch += 11;
            suffixStart = points[1].end;
        }
    }
    // Lower-casing only ASCII is enough: no other character lower-cases to the letters of
    // the accepted suffixes.
    const std::string suffix = asciiLowercased(trimmed(text.substr(suffixStart), isSpaceOrTab));
    Mode mode;
    if (suffix.empty() || suffix == "maj" || suffix == "major") {
        mode = Mode::major;
    } else if (suffix == "m" || suffix == "min" || suffix == "minor") {
        mode = Mode::minor;
    } else {
        return std::nullopt;
    }
    // The modulo keeps fromPitchClass's precondition of 0 to 11; B# arrives as 12 and becomes 0.
    return fromPitchClass(pitch % 12, mode);
}

void to_json(Json& json, const CamelotKey& key) {
    json = Json::object();
    json["number"] = key.number;
    json["mode"] = std::string(CamelotKey::rawValue(key.mode));
}

// The letter must match exactly, so a stored "a" throws although `parsing` would accept "8a". The
// key is assigned after all checks, so a failure leaves it untouched.
void from_json(const Json& json, CamelotKey& key) {
    const auto number = JsonCoding::required<std::int64_t>(json, "number");
    const auto letter = JsonCoding::required<std::string>(json, "mode");
    const auto mode = CamelotKey::modeFromRawValue(letter);
    if (!mode) throw JsonCoding::Failure(JsonCoding::Failure::Case::unknownCase, "unknown key mode \"" + letter + "\"");
    key = CamelotKey{number, *mode};
}

BinaryPropertyList::Value toPropertyList(const CamelotKey& key) {
    return BinaryPropertyList::Dictionary{{"number", key.number}, {"mode", std::string(CamelotKey::rawValue(key.mode))}};
}

// Follows the same rules as the JSON reader but reports failures with the property list's own
// exception type, so callers must catch the one belonging to their format.
void fromPropertyList(const BinaryPropertyList::Value& value, CamelotKey& key) {
    const std::int64_t number = value.required("number").integer("number");
    const std::string& letter = value.required("mode").string("mode");
    const auto mode = CamelotKey::modeFromRawValue(letter);
    if (!mode)
        throw BinaryPropertyList::Failure(BinaryPropertyList::Failure::Case::unknownCase, "unknown key mode \"" + letter + "\"");
    key = CamelotKey{number, *mode};
}
