/*
 * Checks the text helpers: trimming, and two strict number parsers. Both parsers take the whole
 * text or nothing, so a surrounding space or a trailing letter gives an empty optional.
 * wholeNumber accepts only signed decimal digits within 64 bits, while cNumber also takes C's
 * exponent, hexadecimal, infinity and NaN forms.
 */
#include "tags/TagText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(TagText, TrimsUnicodeWhiteSpaceAndLineBreaks) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // Literals are split before the letter A because it is a hex digit and would otherwise extend
    // the escape.
    const Case cases[] = {
        {" \t\n\v\f\rA B\r\n", "A B"},
        {"\xC2\x85\xC2\xA0" "A\xE3\x80\x80", "A"},               // U+0085, U+00A0, U+3000
        {"\xE2\x80\x80" "A\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", "A"},  // U+2000, U+200A, U+2028, U+2029
        {"\xE1\x9A\x80" "A\xE2\x80\xAF\xE2\x81\x9F", "A"},       // U+1680, U+202F, U+205F
        {"\xE2\x80\x8B" "A\xE2\x80\x8B", "\xE2\x80\x8B" "A\xE2\x80\x8B"},  // zero-width space is not white space
        {"\xEF\xBB\xBF" "A", "\xEF\xBB\xBF" "A"},                 // nor is U+FEFF
        {"\xC3\xA9 ", "\xC3\xA9"},
        {" \xA0", "\xA0"},                                        // a lone continuation byte stays
        {"  ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TagText::trimmed(c.text), c.trimmed) << c.text;
    // The line break stops the trimming from the right, so the space and tab behind it go and it
    // stays.
    EXPECT_EQ(TagText::trimmedSpacesAndTabs(" \t6\n \t"), "6\n");
    EXPECT_EQ(TagText::trimmedSpacesAndTabs(" \t "), "");
}

TEST(TagText, WholeNumbers) {
    EXPECT_EQ(TagText::wholeNumber("06"), 6);
    EXPECT_EQ(TagText::wholeNumber("+7"), 7);
    EXPECT_EQ(TagText::wholeNumber("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(TagText::wholeNumber("9223372036854775808"), std::nullopt);
    for (const char* bad : {"", "+", "-", "6.0", "six", " 6", "6 ", "1e3", "0x10", "--1"})
        EXPECT_EQ(TagText::wholeNumber(bad), std::nullopt) << bad;
}

TEST(TagText, CNumbers) {
    EXPECT_EQ(TagText::cNumber("1.28e2"), 128.0);
    EXPECT_EQ(TagText::cNumber("0x1p3"), 8.0);
    EXPECT_EQ(TagText::cNumber("+5"), 5.0);
    EXPECT_EQ(TagText::cNumber("inf"), std::numeric_limits<double>::infinity());
    // Overflow gives infinity here, whereas wholeNumber refuses a number that is too large.
    EXPECT_EQ(TagText::cNumber("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*TagText::cNumber("nan")));
    // The last entry carries its length because it contains a NUL; a parser that stopped there
    // would wrongly accept it as 1.
    for (const std::string& bad : std::initializer_list<std::string>{"", " 1", "1 ", "\t1", "1.2.3", "abc", "1x", std::string("1\0", 2)})
        EXPECT_EQ(TagText::cNumber(bad), std::nullopt) << bad;
}
