// Rating edits of single ID3v2 tags and of the tag chunks of WAV and AIFF files, worked out
// over bytes built in the test.

#include "core/tags/TagBytes.h"
#include "core/tags/ratings/Refused.h"
#include "tags/TagWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace TagBytes;
using TagWriter::Change;
using TagWriter::Clearing;
using TagWriter::TagEdit;

// The counter behind the rating byte is 7 and not 0, so an edit that wrote a fresh frame over an
// existing one would differ from the expected patch. The default address has 19 characters, which
// puts the rating byte at offset 20 of the payload.
Bytes popmPayload(int ratingByte, std::string_view email = "someone@example.com") {
    return bytes(email) + bytes({0, ratingByte, 0, 0, 0, 7});
}

// The parameter hides the helper of the same name, hence the qualified call to TagBytes::text.
Bytes title(int version, std::string_view text = "Song") { return frame(version, "TIT2", TagBytes::text(text)); }

// The frame the writer stores, spelled out byte by byte.
Bytes expectedFrame(int ratingByte) {
    // The size 35 is 29 bytes of text, the zero that ends it, the rating byte and a 4-byte
    // counter. Below 128 a plain and a syncsafe size look the same, so one expectation serves
    // versions 2.3 and 2.4. With its 10-byte header the frame has 45 bytes, the number the padding
    // tests rely on.
    return bytes("POPM") + bytes({0, 0, 0, 35, 0, 0}) + bytes("Windows Media Player 9 Series") +
           bytes({0, ratingByte, 0, 0, 0, 0});
}

Bytes withoutLastByte(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

TEST(ID3Edit, FrameAndIntegerForms) {
    EXPECT_EQ(TagWriter::frame(128, 3), expectedFrame(128));
    EXPECT_EQ(TagWriter::frame(0, 4), expectedFrame(0));
    EXPECT_EQ(TagWriter::frame(64, 3).size(), 45u);
    // Each syncsafe byte carries 7 bits: 1069 is 8 * 128 + 45, hence 08 2D. The next value, 2^28 -
    // 1, is the largest that fits in four such bytes.
    EXPECT_EQ(TagWriter::syncSafe(1069), bytes({0x00, 0x00, 0x08, 0x2D}));
    EXPECT_EQ(TagWriter::syncSafe(268435455), bytes({0x7F, 0x7F, 0x7F, 0x7F}));
    EXPECT_EQ(TagWriter::bigEndian32(0x01020304), bytes({1, 2, 3, 4}));
}

TEST(ID3Edit, ExistingPopularimeterGetsOnlyItsRatingByte) {
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const Bytes popm = frame(version, "POPM", popmPayload(64));
        const Bytes t = tag(version, title(version) + popm, 0, 20);
        // Tag header, title frame, POPM frame header, the 19-character address and its closing
        // zero come before the rating byte.
        const std::int64_t ratingAt = 10 + title(version).size() + 10 + 19 + 1;
        ASSERT_EQ(t[ratingAt], 64);

        // Ratings 1, 2 and 3 are stored as 1, 64 and 128. Clearing sets the byte to 0 and leaves
        // the frame, with its address and counter, where it is.
        EXPECT_EQ(TagWriter::edit(2, t), TagEdit::unchanged());
        EXPECT_EQ(TagWriter::edit(3, t), TagEdit::patch(ratingAt, {128}));
        EXPECT_EQ(TagWriter::edit(1, t), TagEdit::patch(ratingAt, {1}));
        EXPECT_EQ(TagWriter::edit(0, t), TagEdit::patch(ratingAt, {0}));
    }
}

TEST(ID3Edit, OnlyTheFirstOfTwoPopularimetersChanges) {
    const Bytes first = frame(3, "POPM", popmPayload(1, "a"));
    const Bytes t = tag(3, first + frame(3, "POPM", popmPayload(255, "b")));
    EXPECT_EQ(TagWriter::edit(3, t), TagEdit::patch(10 + 10 + 2, {128}));
    // The first frame already holds 1, so nothing is written although the second says 255.
    EXPECT_EQ(TagWriter::edit(1, t), TagEdit::unchanged());
}

TEST(ID3Edit, NoRatingToClear) {
    // With the default way of clearing, a missing rating already counts as cleared, so neither a
    // frame nor a tag is made for it.
    EXPECT_EQ(TagWriter::edit(0, tag(3, title(3), 0, 100)), TagEdit::unchanged());
    EXPECT_EQ(TagWriter::edit(0, tag(4, title(4))), TagEdit::unchanged());
    EXPECT_EQ(TagWriter::edit(0, Bytes{}), TagEdit::unchanged());
}

TEST(ID3Edit, NewFrameGoesIntoThePadding) {
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const Bytes t = tag(version, title(version), 0, 2048);
        const auto framesEnd = static_cast<std::int64_t>(10 + title(version).size());
        // The header stays: the edit starts after the frames and fits the padding, leaving
        // 2048 - 45 = 2003 padding bytes.
        EXPECT_EQ(TagWriter::edit(2, t), TagEdit::patch(framesEnd, expectedFrame(64)));
        // With storeZeroFrame, clearing a tag that has no rating frame adds one with rating byte 0
        // instead of leaving the tag alone.
        EXPECT_EQ(TagWriter::edit(0, t, Clearing::storeZeroFrame), TagEdit::patch(framesEnd, expectedFrame(0)));
    }
    // Exactly enough padding.
    EXPECT_EQ(TagWriter::edit(3, tag(3, title(3), 0, 45)), TagEdit::patch(10 + title(3).size(), expectedFrame(128)));
}

TEST(ID3Edit, TooLittlePaddingRebuildsTheTag) {
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const Bytes frames = title(version) + frame(version, "TXXX", text("ENERGYLEVEL") + bytes({0}) + bytes("6"));
        // A rebuild keeps the frames in their order, appends the new one and sets the padding to
        // 1024 bytes, whatever was there before. Padding of 44, one byte too few, and no padding
        // at all therefore give the same tag.
        const Bytes expected = tag(version, frames + expectedFrame(64), 0, 1024);
        EXPECT_EQ(TagWriter::edit(2, tag(version, frames, 0, 44)), TagEdit::rebuilt(expected));
        EXPECT_EQ(TagWriter::edit(2, tag(version, frames)), TagEdit::rebuilt(expected));
    }
}

// The same stored size of 6 means 10 bytes in version 2.3 and 6 in version 2.4. Reading one by the
// other's rule would miss the start of the first frame by 4 bytes.
TEST(ID3Edit, ExtendedHeaderIsKept) {
    // Version 2.3: a big-endian size that leaves out its own 4 bytes.
    const Bytes extended3 = bigEndian32(6) + Bytes(6, 0);
    const Bytes t3 = tag(3, extended3 + title(3), 0x40, 100);
    EXPECT_EQ(TagWriter::edit(2, t3), TagEdit::patch(10 + 10 + title(3).size(), expectedFrame(64)));
    EXPECT_EQ(TagWriter::edit(2, tag(3, extended3 + title(3), 0x40)),
              TagEdit::rebuilt(tag(3, extended3 + title(3) + expectedFrame(64), 0x40, 1024)));
    // Version 2.4: a syncsafe size that counts the whole extended header.
    const Bytes extended4 = syncSafe(6) + bytes({1, 0});
    const Bytes t4 = tag(4, extended4 + frame(4, "POPM", popmPayload(128)), 0x40);
    EXPECT_EQ(TagWriter::edit(2, t4), TagEdit::patch(10 + 6 + 10 + 19 + 1, {64}));
}

TEST(ID3Edit, NewTagForAFileWithout) {
    const TagEdit made = TagWriter::edit(2, Bytes{});
    // The size field leaves out the tag's own 10-byte header: 45 for the frame and 1024 of padding
    // make 1069, or 08 2D in syncsafe form. The whole tag has 1079 bytes.
    const Bytes expected = bytes("ID3") + bytes({3, 0, 0, 0x00, 0x00, 0x08, 0x2D}) + expectedFrame(64) + Bytes(1024, 0);
    ASSERT_EQ(expected.size(), 1079u);
    EXPECT_EQ(made, TagEdit::rebuilt(expected));
}

TEST(ID3Edit, LayoutsNotFullyUnderstoodAreRefused) {
    // Well formed in itself, so where it is used, the refusal comes from the tag's flags, version
    // or length and not from the frame.
    const Bytes popm3 = frame(3, "POPM", popmPayload(64));
    struct Case {
        const char* what;
        Bytes tag;
    };
    // Each tag departs from a plain layout in one respect. The same frame flag has a different
    // place in each version: 0x80 marks compression in 2.3, 0x08 in 2.4. "Bytes after the frames"
    // has a lone 1 among zeros, so that area is not pure padding and could not be overwritten
    // without loss. An extended header in 2.4 takes at least 6 bytes, so 5 is impossible.
    const Case cases[] = {
        {"unsynchronisation", tag(3, popm3, 0x80)},
        {"footer", tag(4, frame(4, "POPM", popmPayload(64)), 0x10)},
        {"experimental", tag(3, popm3, 0x20)},
        {"version 2.2", tag(2, popm3)},
        {"version 5", tag(5, popm3)},
        {"shorter than a header", bytes("ID3") + bytes({3, 0, 0, 0, 0})},
        {"more bytes than the header says", tag(3, popm3) + bytes({0})},
        {"fewer bytes than the header says", withoutLastByte(tag(3, popm3, 0, 10))},
        {"compressed POPM (2.3)", tag(3, frame(3, "POPM", popmPayload(64), 0x80))},
        {"compressed POPM (2.4)", tag(4, frame(4, "POPM", popmPayload(64), 0x08))},
        {"POPM with data length indicator", tag(4, frame(4, "POPM", popmPayload(64), 0x01))},
        {"POPM without rating byte", tag(3, frame(3, "POPM", bytes("a") + bytes({0})))},
        {"POPM without e-mail end", tag(3, frame(3, "POPM", bytes("abc")))},
        {"frame of size 0", tag(3, title(3) + bytes("TPE1") + bytes({0, 0, 0, 0, 0, 0}) + title(3))},
        {"frame past the end", bytes("ID3") + bytes({3, 0, 0}) + syncSafe(20) + bytes("TIT2") + bigEndian32(50) +
                                   bytes({0, 0}) + Bytes(10, 'x')},
        {"bytes after the frames", tag(3, title(3) + Bytes(10, 0) + bytes({1}) + Bytes(60, 0))},
        {"extended header flag, too short", bytes("ID3") + bytes({3, 0, 0x40}) + syncSafe(3) + bytes({0, 0, 0})},
        {"extended header past the end", tag(3, bigEndian32(1000) + Bytes(20, 0), 0x40)},
        // A new frame in the padding would overwrite the extended header itself.
        {"extended header of size 0 (2.4)", tag(4, Bytes(91, 0), 0x40)},
        {"extended header of size 5 (2.4)", tag(4, syncSafe(5) + bytes({1, 0}) + Bytes(80, 0), 0x40)},
        {"extended header of size 0 (2.3)", tag(3, Bytes(91, 0), 0x40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(refused([&] { TagWriter::edit(2, c.tag); }));
    }
}

// ---- WAV and AIFF ----

Bytes wavChunks() { return chunk("fmt ", Bytes(16, 1), false) + chunk("data", Bytes(101, 7), false); }
// The last chunk has an odd length of 101, as in the WAV counterpart, so a pad byte follows it
// that its size does not count.
Bytes aiffChunks() { return chunk("COMM", Bytes(18, 1), true) + chunk("SSND", Bytes(101, 7), true); }

// The size at offset 4 counts everything after the first 8 bytes, in the byte order of the
// container. Call this last, when the content is complete, because any later change in length
// makes the field stale.
Bytes setContainerSize(Bytes content, bool bigEndian) {
    const Bytes size = bigEndian ? bigEndian32(content.size() - 8) : littleEndian32(content.size() - 8);
    std::copy(size.begin(), size.end(), content.begin() + 4);
    return content;
}

TEST(ChunkEdit, FileWithoutTagGainsAChunkAtItsEnd) {
    const Bytes newTag = std::get<TagEdit::Rebuilt>(TagWriter::edit(2, Bytes{}).value).tag;
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "AIFF" : "WAV");
        const Bytes file = bigEndian ? form(aiffChunks()) : riff(wavChunks());
        const Change change = TagWriter::changeChunk(2, file, bigEndian);
        ASSERT_TRUE(std::holds_alternative<Change::Replace>(change.value));
        const Bytes& content = std::get<Change::Replace>(change.value).content;
        // The growth is 8 bytes of chunk header, the 1079-byte tag and one pad byte because that
        // length is odd: 1088. The chunk's size field still says 1079.
        ASSERT_EQ(content.size(), file.size() + 1088);
        const Bytes expected = setContainerSize(
            file + bytes(bigEndian ? "ID3 " : "id3 ") + (bigEndian ? bigEndian32(1079) : littleEndian32(1079)) + newTag +
                bytes({0}),
            bigEndian);
        EXPECT_EQ(content, expected);
        EXPECT_EQ(TagWriter::changeChunk(0, file, bigEndian), Change::unchanged());
    }
}

TEST(ChunkEdit, MissingPadByteOfTheLastChunkIsAddedBeforeTheNewChunk) {
    Bytes file = riff(wavChunks());
    file.pop_back();  // the data chunk's pad byte
    file = setContainerSize(file, false);
    const Change change = TagWriter::changeChunk(1, file, false);
    const Bytes& content = std::get<Change::Replace>(change.value).content;
    // Without its pad byte the file has 12 + 24 + 109 = 145 bytes. The writer fills in a zero
    // first, so the new chunk begins at the even offset 146.
    ASSERT_EQ(content.size(), file.size() + 1 + 1088);
    EXPECT_EQ(content[file.size()], 0);
    EXPECT_EQ(std::string(content.begin() + file.size() + 1, content.begin() + file.size() + 5), "id3 ");
}

TEST(ChunkEdit, ExistingTagChunk) {
    const Bytes popmTag = tag(3, title(3) + frame(3, "POPM", popmPayload(128)), 0, 10);
    const Bytes file = riff(chunk("fmt ", Bytes(16, 1), false) + chunk("id3 ", popmTag, false) + chunk("data", Bytes(9, 7), false));
    // The container header takes 12 bytes, the "fmt " chunk 8 + 16 and the tag's chunk header 8;
    // the rest is the offset within the tag.
    const std::int64_t ratingAt = 12 + 24 + 8 + 10 + title(3).size() + 10 + 19 + 1;
    EXPECT_EQ(TagWriter::changeChunk(3, file, false), Change::unchanged());
    EXPECT_EQ(TagWriter::changeChunk(1, file, false), Change::patch(ratingAt, {1}));

    // A tag that must grow keeps its chunk id; the chunks after it move.
    const Bytes smallTag = tag(3, title(3), 0, 4);
    const Bytes tail = chunk("data", Bytes(9, 7), false);
    const Bytes head = chunk("fmt ", Bytes(16, 1), false);
    // The upper-case id in a WAV file is recognised and kept when the tag grows; no second chunk
    // with the other spelling is added.
    const Bytes aiffStyle = riff(head + chunk("ID3 ", smallTag, false) + tail);
    const Bytes grown = tag(3, title(3) + expectedFrame(64), 0, 1024);
    const Bytes expected = setContainerSize(riff(head + chunk("ID3 ", grown, false) + tail), false);
    EXPECT_EQ(TagWriter::changeChunk(2, aiffStyle, false), Change::replace(expected));

    // Big-endian sizes in AIFF, either id accepted.
    const Bytes aiff = form(chunk("COMM", Bytes(18, 1), true) + chunk("id3 ", popmTag, true));
    EXPECT_EQ(TagWriter::changeChunk(2, aiff, true), Change::patch(12 + 26 + 8 + 10 + title(3).size() + 10 + 19 + 1, {64}));
}

TEST(ChunkEdit, LayoutsNotFullyUnderstoodAreRefused) {
    // Three bytes are too few for another 8-byte chunk header, and so are the seven appended to
    // the AIFF file at the end.
    const Bytes trailing = riff(wavChunks()) + bytes({1, 2, 3});
    const Bytes overlong = riff(chunk("fmt ", Bytes(16, 1), false) + bytes("data") + littleEndian32(5000) + Bytes(100, 7));
    // The chunks are sound here and only the tag inside has a flag that is refused, which turns
    // down the whole change.
    const Bytes badTag = riff(wavChunks() + chunk("id3 ", tag(3, title(3), 0x80), false));
    // Pointers spare a copy of each file, which a list of Bytes values would make.
    for (const Bytes* file : std::initializer_list<const Bytes*>{&trailing, &overlong, &badTag}) {
        EXPECT_TRUE(refused([&] { TagWriter::changeChunk(2, *file, false); }));
    }
    EXPECT_TRUE(refused([&] { TagWriter::changeChunk(2, form(aiffChunks()) + bytes({1, 2, 3, 4, 5, 6, 7}), true); }));
}

}  // namespace
