/*
 * Checks which named fields the parser extracts from ID3v2 tags held in memory. The tests assemble
 * frames with the TagBytes builders, wrap them in a tag whose size field is computed for them, and
 * compare the resulting map. They start with the header arithmetic, go on to the frame kinds and
 * text encodings, and end with flags, extended headers and damaged input. A frame that cannot be
 * used adds no field, so many cases look for a missing name.
 */
#include "tags/ID3Parser.h"

#include "TagBytes.h"

#include <gtest/gtest.h>

using namespace TagBytes;

namespace {

// Comparing the whole returned map also proves that no unexpected field was added.
TagFields parse(const Bytes& tagBytes) { return ID3Parser::parse(tagBytes); }

// Lays out a comment payload: encoding byte 3 for UTF-8, the language, the description, one zero
// byte and the value. The language must be three characters long, since nothing separates it from
// the description.
Bytes comm(std::string_view description, std::string_view value, std::string_view language = "eng") {
    return bytes({3}) + bytes(language) + bytes(description) + bytes({0}) + bytes(value);
}

}  // namespace

TEST(ID3Parser, HeaderArithmetic) {
    // Each byte carries seven bits, so four of them reach at most 2^28 - 1 = 268435455.
    EXPECT_EQ(ID3Parser::syncSafe(bytes({0x7F, 0x7F, 0x7F, 0x7F}), 0), 268'435'455u);
    EXPECT_EQ(ID3Parser::syncSafe(bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0), 268'435'455u);  // bit 7 ignored
    // Reading starts at offset 1, so the 9 is skipped: 1 * 128 + 127 = 255.
    EXPECT_EQ(ID3Parser::syncSafe(bytes({9, 0, 0, 1, 0x7F}), 1), 255u);
    EXPECT_EQ(ID3Parser::bigEndian32(bytes({0xFF, 0xFE, 0x01, 0x02}), 0), 0xFFFE0102u);

    // The stored size leaves out the ten header bytes, which the result adds: 1000 + 10.
    EXPECT_EQ(ID3Parser::tagSize(bytes("ID3") + bytes({4, 0, 0}) + syncSafe(1000)), 1010u);
    EXPECT_EQ(ID3Parser::tagSize(bytes("ID3") + bytes({9, 0, 0xFF}) + syncSafe(0)), 10u);  // version not checked
    // Only nine bytes are given, one short of a full header, so there is no size to report.
    EXPECT_EQ(ID3Parser::tagSize(bytes("ID3") + bytes({4, 0, 0}) + bytes({0, 0, 1})), std::nullopt);
    EXPECT_EQ(ID3Parser::tagSize(bytes("ID2") + bytes({4, 0, 0}) + syncSafe(5)), std::nullopt);
}

TEST(ID3Parser, OnlyVersionsThreeAndFourAreRead) {
    // The tags differ only in version, so an empty result for 2 and 5 comes from the version byte
    // and not from a malformed frame.
    for (int version : {2, 3, 4, 5}) {
        const TagFields fields = parse(tag(version, frame(version, "TIT2", text("A"))));
        if (version == 3 || version == 4)
            EXPECT_EQ(fields, (TagFields{{"TITLE", "A"}})) << version;
        else
            EXPECT_TRUE(fields.empty()) << version;
    }
    // Nine bytes here and eight in the next check: both are shorter than the header and must give
    // an empty map.
    EXPECT_TRUE(parse(bytes("ID3") + bytes({3, 0, 0, 0, 0, 0})).empty());
    EXPECT_TRUE(parse(bytes("ID3") + bytes({3, 0, 0, 0, 0})).empty());
    EXPECT_TRUE(parse(bytes("TAG") + bytes({3, 0, 0, 0, 0, 0}) + frame(3, "TIT2", text("A"))).empty());
}

TEST(ID3Parser, TextFramesAndTheirFields) {
    for (int version : {3, 4}) {
        // One body with every supported kind of frame must read alike in both versions. TALB has
        // no field and is left out, and the genre stays the raw text `(17)`. The user text needs
        // its explicit length of 13, because a plain C string would end at the zero. In POPM only
        // the byte after the address counts; the four that follow are ignored.
        const Bytes body = frame(version, "TIT2", text("Title")) + frame(version, "TPE1", text("Artist")) +
                           frame(version, "TCON", text("(17)")) + frame(version, "TKEY", text("Am")) +
                           frame(version, "TBPM", text("128")) + frame(version, "TALB", text("Album")) +
                           frame(version, "TXXX", text(std::string("EnergyLevel\0" "7", 13))) +
                           frame(version, "COMM", comm("", "8A - Energy 7")) +
                           frame(version, "POPM", bytes("a@b") + bytes({0, 196, 0, 0, 0, 1}));
        EXPECT_EQ(parse(tag(version, body, 0, 64)), (TagFields{{"TITLE", "Title"},
                                                                {"ARTIST", "Artist"},
                                                                {"GENRE", "(17)"},
                                                                {"INITIALKEY", "Am"},
                                                                {"BPM", "128"},
                                                                {"ENERGYLEVEL", "7"},
                                                                {"COMMENT", "8A - Energy 7"},
                                                                {"POPM", "196"}}))
            << version;
    }
}

// A user text frame described as `initialkey` yields the same name as TKEY, so the two compete and
// their order in the tag decides.
TEST(ID3Parser, FirstFrameOfANameWins) {
    EXPECT_EQ(parse(tag(3, frame(3, "TIT2", text("first")) + frame(3, "TIT2", text("second")))),
              (TagFields{{"TITLE", "first"}}));
    const Bytes txxx = frame(4, "TXXX", text(std::string("initialkey\0" "8A", 13)));
    EXPECT_EQ(parse(tag(4, txxx + frame(4, "TKEY", text("Am")))), (TagFields{{"INITIALKEY", "8A"}}));
    EXPECT_EQ(parse(tag(4, frame(4, "TKEY", text("Am")) + txxx)), (TagFields{{"INITIALKEY", "Am"}}));
}

// The upper-cased, trimmed description becomes the field name, and what follows the first
// terminator is the value. Without a terminator, or with an empty name, the frame adds nothing. In
// the UTF-16 case the terminator is a zero pair and the value brings its own byte order mark,
// which must not end up in `8A`.
TEST(ID3Parser, UserTextFrames) {
    struct Case {
        Bytes payload;
        TagFields expected;
    };
    const Case cases[] = {
        {text(std::string("stra\xC3\x9F" "e\0x", 9)), {{"STRASSE", "x"}}},  // full upper-casing
        {text(std::string("\0value", 6)), {}},                                // empty description
        {text("no terminator"), {}},
        {text(std::string(" \0value", 7)), {}},                               // description trims to nothing
        {text(std::string("a\0b\0c", 5)), {{"A", std::string("b\0c", 3)}}},  // only the first terminator cuts
        {bytes({1, 0xFF, 0xFE, 'k', 0, 0, 0, 0xFF, 0xFE, '8', 0, 'A', 0}), {{"K", "8A"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(tag(3, frame(3, "TXXX", c.payload))), c.expected);
}

TEST(ID3Parser, CommentFramesNeedAnEmptyDescription) {
    EXPECT_EQ(parse(tag(3, frame(3, "COMM", comm("", "plain", "xyz")))), (TagFields{{"COMMENT", "plain"}}));
    // A described comment does not claim the field, so the later plain one is still taken.
    EXPECT_EQ(parse(tag(3, frame(3, "COMM", comm("iTunNORM", "00000")) + frame(3, "COMM", comm("", "later")))),
              (TagFields{{"COMMENT", "later"}}));
    EXPECT_TRUE(parse(tag(3, frame(3, "COMM", comm("desc", "text")))).empty());
    EXPECT_TRUE(parse(tag(3, frame(3, "COMM", bytes({0, 'e', 'n'})))).empty());      // shorter than the language
    EXPECT_TRUE(parse(tag(3, frame(3, "COMM", bytes({0}) + bytes("engtext")))).empty());  // no description end
}

TEST(ID3Parser, PopularimeterByte) {
    EXPECT_EQ(parse(tag(3, frame(3, "POPM", bytes("Windows Media Player 9 Series") + bytes({0, 196})))),
              (TagFields{{"POPM", "196"}}));
    // An empty address is allowed: the first zero ends it and the second is the rating, reported
    // as `0` and not as missing.
    EXPECT_EQ(parse(tag(3, frame(3, "POPM", bytes({0, 0})))), (TagFields{{"POPM", "0"}}));
    EXPECT_TRUE(parse(tag(3, frame(3, "POPM", bytes("a@b") + bytes({0})))).empty());
    EXPECT_TRUE(parse(tag(3, frame(3, "POPM", bytes("no email end")))).empty());
    // The first frame stops before its rating byte, so it does not block the second one.
    EXPECT_EQ(parse(tag(3, frame(3, "POPM", bytes("a@b") + bytes({0})) + frame(3, "POPM", bytes({0, 64})))),
              (TagFields{{"POPM", "64"}}));
}

// The first payload byte selects the encoding: 0 is Latin-1, 1 and 2 are UTF-16, and others read
// as UTF-8. UTF-16 is cut only at a zero pair on a unit boundary: 00 41 01 00 00 42 holds the
// units 0041, 0100 and 0042, so its middle zeros belong to two different characters. Bad UTF-8
// gets a replacement character, whereas an unpaired surrogate empties the whole text.
TEST(ID3Parser, TextEncodings) {
    struct Case {
        const char* what;
        Bytes payload;
        std::string title;
    };
    const Case cases[] = {
        {"utf-16 with a little-endian mark", bytes({1, 0xFF, 0xFE, 0x41, 0, 0, 0}), "A"},
        {"utf-16 with a big-endian mark", bytes({1, 0xFE, 0xFF, 0, 0x41, 0, 0x42}), "AB"},
        {"utf-16 without a mark reads little-endian", bytes({1, 0x41, 0, 0x42, 0}), "AB"},
        {"utf-16 big-endian", bytes({2, 0, 0x41, 0, 0xE9}), "A\xC3\xA9"},
        {"utf-16 zero pair at an odd offset does not cut", bytes({2, 0, 0x41, 1, 0, 0, 0x42}), "A\xC4\x80" "B"},
        {"utf-16 trailing zeros removed, odd length padded", bytes({1, 0xFF, 0xFE, 0x41, 0, 0x42, 0}), "AB"},
        {"utf-16 unpaired surrogate is undecodable", bytes({2, 0xD8, 0x00, 0, 0x41}), ""},
        {"utf-16 only a mark", bytes({1, 0xFF, 0xFE}), ""},
        {"latin-1 cut at the first zero", bytes({0, 0x41, 0, 0x42}), "A"},
        {"latin-1 high bytes", bytes({0, 0xE9, 0xFF}), "\xC3\xA9\xC3\xBF"},
        {"utf-8", bytes({3}) + bytes("Caf\xC3\xA9"), "Caf\xC3\xA9"},
        {"invalid utf-8 is replaced", bytes({3, 0x41, 0xFF, 0x42}), "A\xEF\xBF\xBD" "B"},
        {"unknown encodings read as utf-8", bytes({9}) + bytes("Hi"), "Hi"},
        {"white space and line breaks trimmed", bytes({3}) + bytes("\t\xC2\xA0 Song\r\n\xE2\x80\xA8"), "Song"},
        {"inner white space kept", bytes({3}) + bytes("A  B"), "A  B"},
        {"an empty first piece stays empty", bytes({0, 0, 0x41}), ""},
        {"only the encoding byte", bytes({0}), ""},
    };
    for (const Case& c : cases) {
        const TagFields fields = parse(tag(3, frame(3, "TIT2", c.payload)));
        // The field must exist even when its text is empty. The assertion ends the test if it does
        // not, before `at` could throw.
        ASSERT_TRUE(fields.contains("TITLE")) << c.what;
        EXPECT_EQ(fields.at("TITLE"), c.title) << c.what;
    }
}

TEST(ID3Parser, UnsynchronisationOfAVersionThreeTag) {
    // Header flag 0x80: FF 00 reads FF, FF 00 00 reads FF 00; the size counts the stored bytes.
    const Bytes stored = bytes("TIT2") + bigEndian32(4) + bytes({0, 0, 0, 0xFF, 0x00, 0x41, 0xFF, 0x00});
    // The frame size 4 counts restored bytes, though six are stored: 00 FF 00 41 FF 00 becomes 00
    // FF 41 FF. The whole body must therefore be restored before frames are walked; otherwise the
    // text would end at the first stored zero.
    EXPECT_EQ(parse(tag(3, stored, 0x80)), (TagFields{{"TITLE", "\xC3\xBF" "A\xC3\xBF"}}));
    // Version 2.4 leaves the tag-level flag alone; its frames carry their own.
    const Bytes plain = frame(4, "TIT2", bytes({0, 0xFF, 0x00, 0x41}));
    // The zero after FF stays in place and ends the Latin-1 text, leaving one character. With the
    // frame's own flag 0x02 in the next check, the zero is removed and the `A` is read too.
    EXPECT_EQ(parse(tag(4, plain, 0x80)), (TagFields{{"TITLE", "\xC3\xBF"}}));
    EXPECT_EQ(parse(tag(4, frame(4, "TIT2", bytes({0, 0xFF, 0x00, 0x41}), 0x02))), (TagFields{{"TITLE", "\xC3\xBF" "A"}}));
}

// Flag 0x01 puts four length bytes before the payload, and they must go first. With both flags, 00
// 00 00 FF 00 FF 00 loses four bytes and leaves 00 FF 00, which restores to 00 FF. Restoring first
// would pair the FF of the length with the encoding byte and shift the text.
TEST(ID3Parser, VersionFourDataLengthIndicator) {
    EXPECT_EQ(parse(tag(4, frame(4, "TIT2", syncSafe(2) + text("A"), 0x01))), (TagFields{{"TITLE", "A"}}));
    // Data length first, then unsynchronisation.
    EXPECT_EQ(parse(tag(4, frame(4, "TIT2", bytes({0, 0, 0, 0xFF, 0, 0xFF, 0x00}), 0x03))),
              (TagFields{{"TITLE", "\xC3\xBF"}}));
    // Three bytes cannot hold the four-byte length, so the frame is dropped.
    EXPECT_TRUE(parse(tag(4, frame(4, "TIT2", bytes({0, 0, 0}), 0x01))).empty());
}

TEST(ID3Parser, CompressedAndEncryptedFramesArePassedOver) {
    struct Case {
        int version;
        int flag;
    };
    // The same bit differs by version: 0x40 rules a frame out in 2.3 but is harmless in 2.4, as
    // the last check of this test shows.
    for (const Case c : {Case{3, 0x80}, Case{3, 0x40}, Case{4, 0x08}, Case{4, 0x04}}) {
        // The skipped frame's size is still used to step over it, so the artist behind it is
        // found.
        const Bytes body = frame(c.version, "TIT2", bytes({0, 0, 0, 0, 9, 0x78, 0x9C}), c.flag) +
                           frame(c.version, "TPE1", text("Artist"));
        EXPECT_EQ(parse(tag(c.version, body)), (TagFields{{"ARTIST", "Artist"}})) << c.version << " " << c.flag;
    }
    // Flags that change nothing for reading.
    EXPECT_EQ(parse(tag(3, frame(3, "TIT2", text("A"), 0x20))), (TagFields{{"TITLE", "A"}}));
    EXPECT_EQ(parse(tag(4, frame(4, "TIT2", text("A"), 0x40))), (TagFields{{"TITLE", "A"}}));
}

// The size 0xFFFFFFFF also guards the bounds check: adding the four size bytes in 32 bits would
// wrap to 3 and look valid.
TEST(ID3Parser, ExtendedHeaders) {
    // 2.3: a big-endian size that does not count itself; 2.4: a syncsafe size that does.
    const Bytes three = bigEndian32(6) + Bytes(6, 0) + frame(3, "TIT2", text("A"));
    // Ten bytes are skipped before the first frame: the four of the size field and the six it
    // announces.
    EXPECT_EQ(parse(tag(3, three, 0x40)), (TagFields{{"TITLE", "A"}}));
    const Bytes four = syncSafe(6) + bytes({1, 0}) + frame(4, "TIT2", text("A"));
    // Here the 6 includes the size field itself, so only the bytes 1 and 0 lie between it and the
    // frame.
    EXPECT_EQ(parse(tag(4, four, 0x40)), (TagFields{{"TITLE", "A"}}));
    // A size beyond the body ends the walk.
    EXPECT_TRUE(parse(tag(3, bigEndian32(0xFFFFFFFF) + frame(3, "TIT2", text("A")), 0x40)).empty());
    EXPECT_TRUE(parse(tag(3, bytes({0, 0, 0}), 0x40)).empty());
}

// Tells apart what stops the walk and what is merely skipped. Zero bytes in place of an id, a
// frame of size zero, a cut header or a payload past the end all stop it, and later frames are
// lost. An unknown id with a valid size is stepped over, so the title after it is still read.
TEST(ID3Parser, DamageEndsTheWalkAndKeepsWhatCameBefore) {
    const Bytes good = frame(3, "TIT2", text("A"));
    struct Case {
        const char* what;
        Bytes tagBytes;
        TagFields expected;
    };
    // The first case drops the last two bytes while the size field still promises them. The cut
    // artist frame is left out whole, not shortened.
    const Bytes whole = tag(3, good + frame(3, "TPE1", text("Artist")));
    const Case cases[] = {
        {"size field beyond the bytes given", Bytes(whole.begin(), whole.end() - 2), {{"TITLE", "A"}}},
        {"frame after padding", tag(3, good + Bytes(4, 0) + frame(3, "TPE1", text("B"))), {{"TITLE", "A"}}},
        {"frame of size zero", tag(3, good + frame(3, "TALB", {}) + frame(3, "TPE1", text("B"))), {{"TITLE", "A"}}},
        {"payload past the end", tag(3, good + bytes("TPE1") + bigEndian32(500) + bytes({0, 0, 0, 'B'})),
         {{"TITLE", "A"}}},
        {"frame header cut short", tag(3, good + bytes("TPE1") + bytes({0, 0})), {{"TITLE", "A"}}},
        {"bytes after the tag's size are not read", whole + frame(3, "TCON", text("G")),
         {{"TITLE", "A"}, {"ARTIST", "Artist"}}},
        {"invalid frame id bytes are passed over", tag(3, frame(3, "\xFF\xFE\x01\x02", text("x")) + good),
         {{"TITLE", "A"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.tagBytes), c.expected) << c.what;
}
