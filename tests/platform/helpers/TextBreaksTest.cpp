// Where ICU's segmentation divides UTF-16 text into characters, words and sentences, asked at
// every kind of offset: inside a surrogate pair, on a mark, past the ends.
#include "platform/TextBreaks.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextBreaks, TheSegmentHoldingAnOffset) {
    using TextBreaks::Segment;
    using TextBreaks::Unit;
    struct Case {
        std::u16string text;
        Unit unit;
        int offset;
        Segment expected;
    };
    const std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 8 code units, one character
    const Case cases[] = {
        {u"Drift Line", Unit::word, 0, {0, 5}},
        {u"Drift Line", Unit::word, 4, {0, 5}},
        {u"Drift Line", Unit::word, 5, {5, 6}},
        {u"Drift Line", Unit::word, 9, {6, 10}},
        {u"Drift. Line two.", Unit::sentence, 8, {7, 16}},
        // A mark that starts the text stands alone; one after a letter belongs to it.
        {u"\u0301ab", Unit::character, 0, {0, 1}},
        {u"e\u0301b", Unit::character, 1, {0, 2}},
        // Every code unit of a family or a flag gives the whole of it, also a trailing surrogate.
        {u"Go " + family + u" now", Unit::character, 3, {3, 11}},
        {u"Go " + family + u" now", Unit::character, 4, {3, 11}},
        {u"Go " + family + u" now", Unit::character, 10, {3, 11}},
        {u"\U0001F1E9\U0001F1EA!", Unit::character, 3, {0, 4}},
        {u"8A 124", Unit::word, 5, {3, 6}},
        // Outside the text: nothing.
        {u"Drift", Unit::word, 5, {5, 5}},
        {u"Drift", Unit::word, -1, {-1, -1}},
        {u"", Unit::character, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const TextBreaks::Segment found = TextBreaks::segment(c.text, c.unit, c.offset);
        EXPECT_EQ(found, c.expected) << "offset " << c.offset << " unit " << int(c.unit) << ": " << found.start << "-" << found.end;
    }
}

// Characters as a reader sees them, as ICU draws them: never inside a surrogate pair (also
// after a letter of an Indic script), a letter with its marks, an emoji with its modifier or
// a joined sequence, or a flag.
TEST(TextBreaks, CharacterBoundaries) {
    const struct {
        std::u16string text;
        std::vector<std::size_t> boundaries;
    } cases[] = {
        {u"", {0}},
        {u"ab", {0, 1, 2}},
        {u"\u0915\U0001F600\U0001F600", {0, 1, 3, 5}},
        {u"e\u0301x", {0, 2, 3}},
        {u"a\U0001F3FD", {0, 3}},
        {u"\U0001F44D\U0001F3FD!", {0, 4, 5}},
        {u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {0, 4, 8}},
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467x", {0, 8, 9}},
        {u"\r\nx", {0, 2, 3}},
        {std::u16string{u'a', char16_t(0xD800), u'b'}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(TextBreaks::boundaries(c.text, TextBreaks::Unit::character), c.boundaries) << testing::PrintToString(c.text);
}
