#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

TEST(Text, UppercasingUsesFullMappingAndRootRules) {
    struct Case { const char* text; const char* upper; };
    const Case cases[] = {
        {"stra\xC3\x9F" "e", "STRASSE"},
        {"istanbul", "ISTANBUL"},  // not the Turkish dotted capital I
        {"r\xC3\xAAve", "R\xC3\x8AVE"},
        {"tpe2 already UPPER 123", "TPE2 ALREADY UPPER 123"},
        {"\xEF\xAC\x81" "x", "FIX"},  // the "fi" ligature becomes two letters
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::uppercased(c.text), c.upper) << c.text;
}

// ICU settles its default locale on first use, so a fresh process runs with the Turkish
// locale set before any text call.
TEST(Text, UppercasingIgnoresTheProcessLocale) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
            ::setenv("LANG", "tr_TR.UTF-8", 1);
            const bool same = Text::uppercased("stra\xC3\x9F" "e istanbul") == "STRASSE ISTANBUL";
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Text, FoldingIgnoresCaseAndDiacritics) {
    struct Case { const char* a; const char* b; };
    const Case alike[] = {
        {"R\xC3\xAAve", "reve"},
        {"\xC3\x89" "COLE", "ecole"},
        {"Stra\xC3\x9F" "e", "strasse"},
        {"Re\xCC\x82ve", "R\xC3\xAAVE"},  // decomposed and composed ê
        {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},
        {"\xC4\xB0stanbul", "istanbul"},  // capital I with dot above
        {"Caf\xC3\xA9 del Mar", "CAFE DEL MAR"},
    };
    for (const Case& c : alike) {
        EXPECT_EQ(Text::folded(c.a), Text::folded(c.b)) << c.a << " / " << c.b;
        EXPECT_EQ(Text::folded(c.a), Text::folded(Text::folded(c.a))) << c.a;
    }
    EXPECT_EQ(Text::folded("R\xC3\xAAve"), "reve");
    EXPECT_EQ(Text::folded("Track #1 (Extended Mix) - 128"), "track #1 (extended mix) - 128");
    EXPECT_NE(Text::folded("reve"), Text::folded("rave"));
    EXPECT_EQ(Text::folded("\xED\x95\x9C"), "\xED\x95\x9C");  // a Hangul syllable comes back whole
}

TEST(Text, SplittingAtUnicodeWhiteSpace) {
    using Pieces = std::vector<std::string>;
    struct Case { const char* text; Pieces pieces; };
    const Case cases[] = {
        {"  Deep\tHouse\n\nMix ", {"Deep", "House", "Mix"}},
        {"a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xA8" "d", {"a", "b", "c", "d"}},  // U+00A0, U+3000, U+2028
        {"a\r\n\x0B\x0C" "b", {"a", "b"}},
        {"zero\xE2\x80\x8Bwidth", {"zero\xE2\x80\x8Bwidth"}},  // U+200B is not white space
        {"", {}},
        {" \t\xC2\xA0 ", {}},
        {"one", {"one"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::splitWhitespace(c.text), c.pieces) << c.text;
}

TEST(Text, TrimmingWhitespaceKeepsTheInsideByteForByte) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\r ", ""},
        {"  Friday  ", "Friday"},
        {"\xC2\xA0" "Caf\xC3\xA9\xE2\x80\x83\n", "Caf\xC3\xA9"},
        {" a  b ", "a  b"},
        {" \xFF x \xFE ", "\xFF x \xFE"},  // ill-formed bytes are not white space and stay
    };
    for (const auto& c : cases) EXPECT_EQ(Text::trimmedWhitespace(c.text), c.trimmed) << c.text;
}

TEST(Text, NaturalOrderOfNames) {
    const std::vector<std::string> expected = {
        "1 Intro", "2 Peak", "10 Outro",
        "a", "A", "ab", "B", "c",
        "e", "\xC3\xA9", "f",
        "Set", "Set 2", "Set 9", "Set 10", "Set 100",
        "Track 2", "Track 02b", "Track 10",
    };
    std::vector<std::string> sorted = expected;
    std::reverse(sorted.begin(), sorted.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& x, const std::string& y) {
        return Text::localizedStandardCompare(x, y) < 0;
    });
    EXPECT_EQ(sorted, expected);
}

TEST(Text, NaturalOrderIsTotal) {
    const std::vector<std::string> names = {
        "a", "A", "01", "1", "R\xC3\xAAve", "Re\xCC\x82ve", "x y", "x\xC2\xA0y", "", "Track 2", "track 2", "\xFF",
    };
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            const int ab = Text::localizedStandardCompare(a, b);
            const int ba = Text::localizedStandardCompare(b, a);
            EXPECT_EQ(ab == 0, a == b) << a << " / " << b;
            EXPECT_EQ(ab, -ba) << a << " / " << b;
        }
    }
}

TEST(Text, LossyUtf8) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case { std::string bytes; std::string text; };
    const Case cases[] = {
        {"R\xC3\xAAve \xF0\x9F\x8E\xA7", "R\xC3\xAAve \xF0\x9F\x8E\xA7"},
        {"a\xFF" "b", "a" + replacement + "b"},
        {"\xC3", replacement},
        {"\xE2\x82" "x", replacement + "x"},                          // cut-off sequence: one replacement
        {"\xC0\xAF", replacement + replacement},                      // over-long form
        {"\xED\xA0\x80", replacement + replacement + replacement},    // encoded surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::decodeUtf8Lossy(c.bytes), c.text);
}

TEST(Text, Latin1AndUtf16) {
    EXPECT_EQ(Text::fromLatin1("caf\xE9 \xDF\xFF"), "caf\xC3\xA9 \xC3\x9F\xC3\xBF");
    // Windows-1252: Latin 1 outside 0x80 … 0x9F, typographic marks inside, the five undefined
    // bytes as Latin 1 reads them.
    struct Cp1252 { std::string bytes; std::string text; };
    const Cp1252 windows[] = {
        {"caf\xE9 \xDF\xFF", "caf\xC3\xA9 \xC3\x9F\xC3\xBF"},
        {"Don\x92t \x93Q\x94 Wait\x85", "Don\xE2\x80\x99t \xE2\x80\x9CQ\xE2\x80\x9D Wait\xE2\x80\xA6"},
        {"\x80\x8A\x9F", "\xE2\x82\xAC\xC5\xA0\xC5\xB8"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
    };
    for (const Cp1252& c : windows) EXPECT_EQ(Text::fromWindows1252(c.bytes), c.text) << c.bytes;
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case { std::string bytes; bool bigEndian; std::string text; };
    const Case cases[] = {
        {std::string("\0A\0\xE9", 4), true, "A\xC3\xA9"},
        {std::string("A\0\xE9\0", 4), false, "A\xC3\xA9"},
        {std::string("\xD8\x3D\xDE\0", 4), true, "\xF0\x9F\x98\x80"},                           // surrogate pair
        {std::string("\xD8\x3D\0A", 4), true, replacement + "A"},                  // lead without trail
        {std::string("\xDE\0", 2), true, replacement},                                            // trail alone
        {std::string("\0A\0", 3), true, "A" + replacement},                        // odd byte left over
        {"\xFE\xFF", true, "\xEF\xBB\xBF"},                                         // a byte-order mark stays
    };
    for (const Case& c : cases) EXPECT_EQ(Text::fromUtf16(c.bytes, c.bigEndian), c.text);
}

TEST(Text, NamedEncodings) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"windows-1250", "\x8A\xE8", "\xC5\xA0\xC4\x8D"},                       // "Šč"
        {"ISO-8859-15", "\xA4", "\xE2\x82\xAC"},                                 // "€"
        {"koi8-r", "\xF0\xD2", "\xD0\x9F\xD1\x80"},                             // "Пр"
        {"macintosh", "\x8E", "\xC3\xA9"},                                        // "é"
        {"Shift_JIS", "\x93\x8C\x8B\x9E", "\xE6\x9D\xB1\xE4\xBA\xAC"},        // "東京"
        {"ISO-8859-8", "a\xA1", "a" + replacement},                                // undefined there
        {"WINDOWS-1252", "", ""},
        {"x-no-such-encoding", "a", std::nullopt},
        // Only names as a declaration spells them: no converter options, no paths.
        {"ISO-8859-1,swaplfnl", "a", std::nullopt},
        {"../ISO-8859-1", "a", std::nullopt},
        {"", "a", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::fromEncoding(c.bytes, c.name), c.text) << c.name;

    // Windows-1252 under each of its names reads as text playlists read it, every byte.
    std::string every;
    for (int byte = 1; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
    for (const char* name : {"windows-1252", "cp1252", "Windows-1252"})
        EXPECT_EQ(Text::fromEncoding(every, name), Text::fromWindows1252(every)) << name;

    // Longer than one round of the converter's buffers.
    const std::string long1251(300000, '\xE9');
    std::string expected;
    for (std::size_t i = 0; i < long1251.size(); ++i) expected += "\xD0\xB9";  // "й"
    EXPECT_EQ(Text::fromEncoding(long1251, "windows-1251"), expected);
}

TEST(Text, AppendingCodePoints) {
    // The last and first code points of each sequence length.
    struct Case { char32_t c; std::string bytes; };
    const Case cases[] = {
        {U'\x7F', "\x7F"},          {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},  {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        std::string out = "a";
        Text::appendCodePoint(out, c.c);
        EXPECT_EQ(out, "a" + c.bytes) << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

TEST(Text, EqualityIgnoringAsciiCase) {
    EXPECT_TRUE(Text::equalsIgnoringAsciiCase("FILE://LocalHost", "file://localhost"));
    EXPECT_TRUE(Text::equalsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(Text::equalsIgnoringAsciiCase("file", "files"));
    EXPECT_FALSE(Text::equalsIgnoringAsciiCase("@[", "`{"));                  // not letters: no case
    EXPECT_FALSE(Text::equalsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));  // "É" and "é": not ASCII
}

// What files, addresses and peers spell is classed and cased by ASCII alone, as no language's
// rules would have it: in Turkish, the C library lowers "I" to "I" and raises "i" to "i".
TEST(Text, AsciiClassesAndCase) {
    const struct {
        char c;
        bool letter, digit, space, control;
        char lower, upper;
    } cases[] = {
        {'I', true, false, false, false, 'i', 'I'},      {'i', true, false, false, false, 'i', 'I'},
        {'z', true, false, false, false, 'z', 'Z'},      {'7', false, true, false, false, '7', '7'},
        {' ', false, false, true, false, ' ', ' '},      {'\v', false, false, true, true, '\v', '\v'},
        {'\x7f', false, false, false, true, '\x7f', '\x7f'}, {'@', false, false, false, false, '@', '@'},
        {'\xC4', false, false, false, false, '\xC4', '\xC4'},  // the first byte of "İ" or "ı"
        {'\xA0', false, false, false, false, '\xA0', '\xA0'},  // a no-break space in Latin-1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::isAsciiLetter(c.c), c.letter) << int(c.c);
        EXPECT_EQ(Text::isAsciiDigit(c.c), c.digit) << int(c.c);
        EXPECT_EQ(Text::isAsciiLetterOrDigit(c.c), c.letter || c.digit) << int(c.c);
        EXPECT_EQ(Text::isAsciiSpace(c.c), c.space) << int(c.c);
        EXPECT_EQ(Text::isAsciiControl(c.c), c.control) << int(c.c);
        EXPECT_EQ(Text::lowercasedAscii(c.c), c.lower) << int(c.c);
        EXPECT_EQ(Text::uppercasedAscii(c.c), c.upper) << int(c.c);
    }
    EXPECT_EQ(Text::lowercasedAscii(std::string("FILE://LOCALHOST/\xC4\xB0")), "file://localhost/\xC4\xB0");
}

TEST(Text, ComposedForm) {
    EXPECT_EQ(Text::composed("Re\xCC\x82ve"), "R\xC3\xAAve");
    EXPECT_EQ(Text::composed("R\xC3\xAAve"), "R\xC3\xAAve");
    EXPECT_EQ(Text::composed("plain"), "plain");
}

TEST(Text, StrictCodePoints) {
    struct Case { std::string bytes; std::optional<std::u32string> points; };
    const Case cases[] = {
        {"", std::u32string()},
        {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", U"a\u00E9\u4E2D\U0001F600"},
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
        {"a\xFF", std::nullopt},
        {"\xC3", std::nullopt},                  // cut off
        {"\xC0\xAF", std::nullopt},              // over-long form
        {"\xED\xA0\x80", std::nullopt},          // encoded surrogate
        {"\xF4\x90\x80\x80", std::nullopt},      // above U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(Text::codePoints(c.bytes), c.points) << c.bytes;
}

TEST(Text, LettersMarksAndNumbers) {
    struct Case { char32_t c; bool kept; };
    const Case cases[] = {
        {U'a', true}, {U'Z', true}, {U'7', true},
        {U'\u00E9', true},    // é, letter
        {U'\u4E2D', true},    // CJK ideograph, other letter
        {U'\u0301', true},    // combining acute, non-spacing mark
        {U'\u0903', true},    // Devanagari visarga, spacing mark
        {U'\u20DD', true},    // enclosing circle, enclosing mark
        {U'\u0664', true},    // Arabic-Indic four, decimal number
        {U'\u2160', true},    // Roman numeral one, letter number
        {U'\u00BD', true},    // one half, other number
        {U':', false}, {U'+', false}, {U'/', false}, {U'=', false}, {U'%', false}, {U'@', false},
        {U' ', false}, {U'-', false}, {U'_', false}, {U'.', false}, {U'~', false},
        {U'\u00A0', false},   // no-break space
        {U'\U0001F600', false},  // emoji, other symbol
        {char32_t(0xD800), false}, {char32_t(0x110000), false}, {char32_t(0xFFFFFFFF), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::isLetterMarkOrNumber(c.c), c.kept) << std::hex << static_cast<std::uint32_t>(c.c);
}

TEST(Text, MarksAndFormatCharacters) {
    struct Case { char32_t c; bool carried; };
    const Case cases[] = {
        {U'\u0301', true},       // combining acute, non-spacing mark
        {U'\u0903', true},       // Devanagari visarga, spacing mark
        {U'\u20DD', true},       // enclosing circle, enclosing mark
        {U'\U0001D165', true},   // musical combining stem, beyond the BMP
        {U'\u200B', true},       // zero-width space, format
        {U'\u200D', true},       // zero-width joiner, format
        {U'\u202E', true},       // right-to-left override, format
        {U'\U000E0041', true},   // tag letter, format
        {U'a', false}, {U'\u00E9', false}, {U' ', false}, {U'\u00A0', false}, {U'\n', false}, {U'\u0007', false},
        {U'\U0001F600', false}, {char32_t(0xD800), false}, {char32_t(0x110000), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::isMarkOrFormat(c.c), c.carried) << std::hex << static_cast<std::uint32_t>(c.c);
}
