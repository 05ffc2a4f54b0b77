// Rating changes of FLAC metadata, worked out over bytes built in the test.

#include "core/tags/TagBytes.h"
#include "core/tags/ratings/Refused.h"
#include "tags/TagWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace TagBytes;
using TagWriter::Change;

// Stands behind the metadata in every test file. A rewrite has to carry these bytes over
// unchanged, which comparing the whole content verifies.
const Bytes audioFrames = bytes({0xFF, 0xF8, 0x69, 0x18, 0, 0, 0xBF, 0x03, 0x58, 0xFD, 1, 2, 3});

// Builds a block header alone, for tests that spell out a length or leave out the body: the top
// bit marks the last block, the other seven hold the type, then come three length bytes, highest
// first. header(4, true, 21) gives 84 00 00 15.
Bytes header(int type, bool last, std::uint32_t length) {
    return bytes({(last ? 0x80 : 0) | type, int(length >> 16 & 0xFF), int(length >> 8 & 0xFF), int(length & 0xFF)});
}

TEST(FLACComments, RatingCommentsAreReplacedAndTheRestKept) {
    struct Case {
        const char* what;
        std::int64_t rating;
        Bytes body;
        Bytes expected;
    };
    // A rating is stored as twenty times its value, so 3 becomes RATING=60. Old rating comments
    // are removed wherever they stand and the new one goes to the end. "RATING" without an equals
    // sign is not a rating and stays. Eight zero bytes are a valid empty body: vendor length 0,
    // then comment count 0.
    const Case cases[] = {
        {"appended last", 1, vorbisBody({"TITLE=x", "ARTIST=y"}, "vendor"),
         vorbisBody({"TITLE=x", "ARTIST=y", "RATING=20"}, "vendor")},
        {"any letter case, all of them", 1, vorbisBody({"rating=20", "TITLE=x", "RATING=5", "Rating=1"}),
         vorbisBody({"TITLE=x", "RATING=20"})},
        {"other names stay", 3, vorbisBody({"RATINGS=x", "RATING", "RATIN=1"}),
         vorbisBody({"RATINGS=x", "RATING", "RATIN=1", "RATING=60"})},
        {"cleared", 0, vorbisBody({"TITLE=x", "RATING=40"}), vorbisBody({"TITLE=x"})},
        {"bytes after the comments stay", 2, vorbisBody({"TITLE=x"}) + bytes({1}),
         vorbisBody({"TITLE=x", "RATING=40"}) + bytes({1})},
        {"empty body of a new block", 2, Bytes(8, 0), vorbisBody({"RATING=40"}, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TagWriter::comments(c.rating, c.body), c.expected);
    }
}

TEST(FLACComments, DamagedBodiesAreRefused) {
    // The default vendor string takes 4 bytes, so the count lies at offset 8, after the vendor's
    // length and text, and the first comment's length at 12. TITLE=x has 7 bytes, so a length of
    // 40 runs past the end. The two short bodies already break off in the vendor string or its
    // length.
    Bytes promisesMore = vorbisBody({"TITLE=x"});
    promisesMore[4 + 4] = 2;  // the comment count
    Bytes longComment = vorbisBody({"TITLE=x"});
    longComment[4 + 4 + 4] = 40;  // the first comment's length
    const Bytes cases[] = {promisesMore, longComment, bytes({5, 0, 0, 0, 'a'}), bytes({1, 0})};
    for (const Bytes& body : cases) EXPECT_TRUE(refused([&] { TagWriter::comments(1, body); }));
}

// fLaC, STREAMINFO, the comment block with `comments`, then `after` (more blocks) and frames.
Bytes flac(const Bytes& commentBody, const Bytes& after, bool commentsLast) {
    // The caller must keep commentsLast in step with `after`: true when it is empty, false when
    // more blocks follow. The comment block's header always starts at 4 + 38 = 42 and its body at
    // 46.
    return bytes("fLaC") + streamInfo() + flacBlock(4, commentBody, commentsLast) + after + audioFrames;
}

TEST(FLACChange, SameLengthIsPatchedInPlace) {
    const Bytes file = flac(vorbisBody({"TITLE=x", "RATING=40"}), {}, true);
    EXPECT_EQ(TagWriter::changeFLAC(2, file), Change::unchanged());
    // RATING=40 and RATING=60 are equally long, so the block header stays valid and the patch
    // covers just the body, from offset 46.
    EXPECT_EQ(TagWriter::changeFLAC(3, file), Change::patch(4 + 38 + 4, vorbisBody({"TITLE=x", "RATING=60"})));
}

TEST(FLACChange, FollowingPaddingAbsorbsTheChange) {
    struct Case {
        const char* what;
        std::int64_t rating;
        Bytes comments;
        std::uint32_t padding;
        Bytes newComments;
        std::uint32_t newPadding;
    };
    // A rating comment takes 4 length bytes and 9 of text, 13 in all, and the padding gives or
    // takes exactly that. Padding of 13 shrinks to a block that is only its 4-byte header, which
    // is still valid.
    const Case cases[] = {
        {"cleared: padding grows by 13", 0, vorbisBody({"TITLE=x", "RATING=40"}), 100, vorbisBody({"TITLE=x"}), 113},
        {"rated: padding shrinks by 13", 1, vorbisBody({"TITLE=x"}), 100, vorbisBody({"TITLE=x", "RATING=20"}), 87},
        {"exactly 13: empty padding remains", 1, vorbisBody({"TITLE=x"}), 13, vorbisBody({"TITLE=x", "RATING=20"}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With false, another block follows the padding, which checks that the rewritten padding
        // header keeps its last flag as it was.
        for (bool paddingLast : {true, false}) {
            const Bytes after = flacBlock(1, Bytes(c.padding, 0), paddingLast) + (paddingLast ? Bytes{} : flacBlock(2, Bytes(4, 9), true));
            const Bytes file = flac(c.comments, after, false);
            const Bytes& body = c.newComments;
            // The patch begins at the comment block's header because the length in it changes too.
            // In the cleared case it has 4 + 23 + 4 + 113 = 144 bytes, as many as the old 4 + 36 +
            // 4 + 100, so nothing behind it moves.
            const Bytes expected =
                header(4, false, body.size()) + body + header(1, paddingLast, c.newPadding) + Bytes(c.newPadding, 0);
            const Change change = TagWriter::changeFLAC(c.rating, file);
            EXPECT_EQ(change, Change::patch(4 + 38, expected));
            // The patch ends exactly where the padding did.
            EXPECT_EQ(expected.size(), 4 + c.comments.size() + 4 + c.padding);
        }
    }
}

TEST(FLACChange, RewrittenWhenNoPaddingCanAbsorbIt) {
    // No padding: 13 bytes shorter, the comment block keeps its last flag.
    const Bytes cleared = bytes("fLaC") + streamInfo() + flacBlock(4, vorbisBody({"TITLE=x"}), true) + audioFrames;
    EXPECT_EQ(TagWriter::changeFLAC(0, flac(vorbisBody({"TITLE=x", "RATING=40"}), {}, true)), Change::replace(cleared));

    // Too little padding.
    const Bytes small = flac(vorbisBody({"TITLE=x"}), flacBlock(1, Bytes(12, 0), true), false);
    // Twelve bytes are one short of the 13 needed. The padding block is then copied as it is and
    // not used up in part, and the file grows.
    const Bytes grown = bytes("fLaC") + streamInfo() + flacBlock(4, vorbisBody({"TITLE=x", "RATING=20"})) +
                        flacBlock(1, Bytes(12, 0), true) + audioFrames;
    EXPECT_EQ(TagWriter::changeFLAC(1, small), Change::replace(grown));

    // Padding that does not directly follow the comments is never used.
    const Bytes apart = flac(vorbisBody({"TITLE=x"}), flacBlock(2, Bytes(4, 9)) + flacBlock(1, Bytes(100, 0), true), false);
    const Bytes apartGrown = bytes("fLaC") + streamInfo() + flacBlock(4, vorbisBody({"TITLE=x", "RATING=60"})) +
                             flacBlock(2, Bytes(4, 9)) + flacBlock(1, Bytes(100, 0), true) + audioFrames;
    EXPECT_EQ(TagWriter::changeFLAC(3, apart), Change::replace(apartGrown));
}

TEST(FLACChange, CommentBlockAddedAfterTheFirstBlock) {
    // With an empty vendor string the body has 4 + 4 + 4 + 9 = 21 bytes. The new block goes
    // directly behind STREAMINFO, which has to stay first.
    const Bytes newBlock = header(4, false, 21) + vorbisBody({"RATING=40"}, "");
    ASSERT_EQ(newBlock.size(), 25u);

    const Bytes withPadding = bytes("fLaC") + streamInfo() + flacBlock(1, Bytes(10, 0), true) + audioFrames;
    const Bytes expected = bytes("fLaC") + streamInfo() + newBlock + flacBlock(1, Bytes(10, 0), true) + audioFrames;
    EXPECT_EQ(TagWriter::changeFLAC(2, withPadding), Change::replace(expected));
    // Clearing a rating that is not there must not create an empty comment block.
    EXPECT_EQ(TagWriter::changeFLAC(0, withPadding), Change::unchanged());

    // STREAMINFO was the last block: now the new block is.
    const Bytes alone = bytes("fLaC") + flacBlock(0, Bytes(34, 0), true) + audioFrames;
    const Bytes expectedAlone =
        bytes("fLaC") + streamInfo() + header(4, true, 21) + vorbisBody({"RATING=40"}, "") + audioFrames;
    EXPECT_EQ(TagWriter::changeFLAC(2, alone), Change::replace(expectedAlone));
}

TEST(FLACChange, OnlyTheFirstCommentBlockIsWritten) {
    const Bytes file = bytes("fLaC") + streamInfo() + flacBlock(4, vorbisBody({"RATING=40"})) +
                       flacBlock(4, vorbisBody({"RATING=60"}), true) + audioFrames;
    // The second block says 60, yet a rating of 2 changes nothing, because only the first block's
    // 40 is looked at.
    EXPECT_EQ(TagWriter::changeFLAC(2, file), Change::unchanged());
    EXPECT_EQ(TagWriter::changeFLAC(1, file), Change::patch(4 + 38 + 4, vorbisBody({"RATING=20"})));
}

TEST(FLACChange, DamagedMetadataIsRefused) {
    Bytes promisesMore = flac(vorbisBody({"TITLE=x"}), {}, true);
    // Offset 54: the body starts at 46, and the count follows the vendor's 4 length bytes and 4
    // bytes of text.
    promisesMore[4 + 38 + 4 + 8] = 3;  // the comment count
    const Bytes cases[] = {
        bytes("fLaC") + streamInfo(),                                        // no last block
        bytes("fLaC") + streamInfo() + bytes({0x84, 0, 1}),                  // header cut short
        bytes("fLaC") + flacBlock(0, Bytes(34, 0)) + header(4, true, 500),   // body past the end
        promisesMore,
    };
    for (const Bytes& file : cases) EXPECT_TRUE(refused([&] { TagWriter::changeFLAC(2, file); }));
}

}  // namespace
