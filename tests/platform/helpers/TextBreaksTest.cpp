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
