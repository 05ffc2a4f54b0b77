/*
 * Checks how a map of tag fields becomes a TrackTags value. Most tests pass in-memory maps to
 * `interpret`, so each rule is seen without a file: text is copied, key and energy come from their
 * own field or else from the comment, and tempo and rating are parsed from text. The comment
 * reader is also tested alone, and the last test sends a small FLAC file through `read`.
 */
#include "tags/DARUrav.h"
#include "tags/TagReaderError.h"

#include "TagBytes.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

CamelotKey key(std::int64_t number, CamelotKey::Mode mode) { return CamelotKey{number, mode}; }
// The letter A stands for minor and B for major. The tests expect the musical name `Am` to give
// this same value, and `E` to give 12 major.
const CamelotKey k8A = key(8, CamelotKey::Mode::minor);
const CamelotKey k1A = key(1, CamelotKey::Mode::minor);
const CamelotKey k5B = key(5, CamelotKey::Mode::major);
const CamelotKey k12B = key(12, CamelotKey::Mode::major);

}  // namespace

TEST(DARUrav, EmptyFieldsSayNothing) { EXPECT_EQ(DARUrav::interpret({}), TrackTags{}); }

TEST(DARUrav, TextMembersAsStored) {
    // The blanks around the artist must survive: text members are not trimmed here.
    EXPECT_EQ(DARUrav::interpret({{"TITLE", "Song"}, {"ARTIST", " Someone "}, {"GENRE", "Deep House"}}),
              (TrackTags{.title = "Song", .artist = " Someone ", .genre = "Deep House"}));
    // An empty string counts as no value, so the result equals that of an empty map. A single
    // blank is not empty and is kept, as the next check shows.
    EXPECT_EQ(DARUrav::interpret({{"TITLE", ""}, {"ARTIST", ""}, {"GENRE", ""}}), TrackTags{});
    EXPECT_EQ(DARUrav::interpret({{"TITLE", " "}}).title, " ");
    // Field names are matched by exact case, so whoever fills the map has to supply upper-case
    // names.
    EXPECT_EQ(DARUrav::interpret({{"title", "lower-case names are not read"}}), TrackTags{});
}

// Key and energy are settled separately: the field of its own comes first, and the comment fills
// in when that field is missing or unusable. With ENERGYLEVEL `11` and the comment `8A - Energy
// 6`, 11 lies outside 1 to 10, so the energy becomes 6. A line break is accepted around a key but
// not after an energy, which is why `8A - Energy 6\n` yields the key alone.
TEST(DARUrav, KeyAndEnergy) {
    struct Case {
        const char* what;
        TagFields fields;
        std::optional<CamelotKey> key;
        std::optional<std::int64_t> energy;
    };
    const Case cases[] = {
        {"camelot key", {{"INITIALKEY", "8A"}}, k8A, {}},
        {"lower-case camelot key", {{"INITIALKEY", "8a"}}, k8A, {}},
        {"musical key", {{"INITIALKEY", "Am"}}, k8A, {}},
        {"key with white space", {{"INITIALKEY", " 8A\n"}}, k8A, {}},
        {"unusable key falls back to the comment", {{"INITIALKEY", "Unknown"}, {"COMMENT", "5B - Energy 4"}}, k5B, 4},
        {"key field wins over the comment's key", {{"INITIALKEY", "12B"}, {"COMMENT", "8A - Energy 6"}}, k12B, 6},
        {"out-of-range energy field falls back", {{"ENERGYLEVEL", "11"}, {"COMMENT", "8A - Energy 6"}}, k8A, 6},
        {"energy field wins", {{"ENERGYLEVEL", "7"}, {"COMMENT", "8A - Energy 6"}}, k8A, 7},
        {"energy with spaces", {{"ENERGYLEVEL", " 6 "}}, {}, 6},
        {"energy with tabs and sign", {{"ENERGYLEVEL", "\t+7"}}, {}, 7},
        {"energy with leading zero", {{"ENERGYLEVEL", "06"}}, {}, 6},
        {"energy with a line break", {{"ENERGYLEVEL", "6\n"}}, {}, {}},
        {"energy bounds", {{"ENERGYLEVEL", "10"}}, {}, 10},
        {"energy zero", {{"ENERGYLEVEL", "0"}}, {}, {}},
        {"negative energy", {{"ENERGYLEVEL", "-3"}}, {}, {}},
        {"fractional energy", {{"ENERGYLEVEL", "6.0"}}, {}, {}},
        {"energy in words", {{"ENERGYLEVEL", "six"}}, {}, {}},
        {"comment without a line break", {{"COMMENT", "8A - Energy 6"}}, k8A, 6},
        {"comment with a line break", {{"COMMENT", "8A - Energy 6\n"}}, k8A, {}},
    };
    // Both members are compared in each case, so an empty optional in the table asserts that
    // nothing was read.
    for (const Case& c : cases) {
        const TrackTags tags = DARUrav::interpret(c.fields);
        EXPECT_EQ(tags.key, c.key) << c.what;
        EXPECT_EQ(tags.energy, c.energy) << c.what;
    }
}

// The comment is split at hyphens, and the first usable piece of each kind wins. In `Energy 11 -
// 8A - 5` the 11 is out of range, so 5 becomes the energy; in `8A - 5B - 3` the second key is
// passed over and 3 is still found. Empty pieces, as in `-8A--6-`, do no harm.
TEST(DARUrav, CommentConventions) {
    using Reading = DARUrav::CommentReading;
    struct Case {
        const char* comment;
        Reading reading;
    };
    const Case cases[] = {
        {"8A - Energy 6", {k8A, 6}},
        {"8A-Energy 6", {k8A, 6}},
        {"Energy 6 - 8A", {k8A, 6}},
        {"1A - 7", {k1A, 7}},
        {"Am - 6", {k8A, 6}},
        {"8A", {k8A, {}}},
        {"Energy 6", {{}, 6}},
        {"6", {{}, 6}},
        {"Great track", {}},
        {"", {}},
        {"---", {}},
        {"-8A--6-", {k8A, 6}},
        {"Energy 11 - 8A - 5", {k8A, 5}},
        {"8A - 6 - Energy 7", {k8A, 6}},
        {"8A - 5B - 3", {k8A, 3}},
        {"Energy6", {{}, 6}},
        {"ENERGY 6", {{}, 6}},
        {"Energy: 6", {}},
        {"E - 6", {key(12, CamelotKey::Mode::major), 6}},
        {"8A \xE2\x80\x93 Energy 6", {}},  // an en dash does not split
        {"\t8A\t-\t6\t", {k8A, 6}},
    };
    for (const Case& c : cases) EXPECT_EQ(DARUrav::parseComment(c.comment), c.reading) << c.comment;
}

// The whole text must be one positive number, with a point or a comma as decimal sign but not
// both. Unlike energy, surrounding blanks are refused. Infinity passes because it is greater than
// zero, while NaN does not.
TEST(DARUrav, Tempo) {
    struct Case {
        const char* text;
        std::optional<double> bpm;
    };
    const Case cases[] = {
        {"128", 128.0},  {"128,5", 128.5}, {"123.25", 123.25}, {"1.28e2", 128.0}, {"0x80", 128.0},
        {" 128", {}},    {"128 ", {}},     {"0", {}},          {"-120", {}},      {"nan", {}},
        {"1,280.5", {}}, {"", {}},         {"fast", {}},
        {"inf", std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) EXPECT_EQ(DARUrav::interpret({{"BPM", c.text}}).bpm, c.bpm) << c.text;
}

// POPM is preferred if it reads as a whole number that fits a byte; otherwise RATING decides.
// RATING takes fractions and depends on the size of the number: `2,5` rounds to 3, yet `6` gives 0
// and `60` gives 3.
TEST(DARUrav, Rating) {
    struct Case {
        TagFields fields;
        std::optional<std::int64_t> rating;
    };
    const Case cases[] = {
        {{{"POPM", "64"}}, 2},
        {{{"POPM", "+64"}}, 2},
        {{{"POPM", "64.0"}}, {}},
        {{{"POPM", "256"}, {"RATING", "60"}}, 3},   // unreadable POPM leaves RATING
        {{{"POPM", "1"}, {"RATING", "60"}}, 1},     // readable POPM wins
        {{{"RATING", "2,5"}}, 3},
        {{{"RATING", "6"}}, 0},
        {{{"RATING", "128"}}, 3},
        {{{"RATING", "good"}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(DARUrav::interpret(c.fields).rating, c.rating);
}

TEST(DARUrav, ReadsAFile) {
    using namespace TagBytes;
    Fixtures::TempDir dir;
    const auto path = dir.path() / "song.flac";
    // Passing `true` marks the block as the last one, making its first byte 0x80 | 4 = 0x84, so no
    // further block is expected after the comments.
    writeFile(path, bytes("fLaC") + flacBlock(4, vorbisBody({"TITLE=Song", "INITIALKEY=Am", "ENERGYLEVEL=7",
                                                              "BPM=124", "RATING=40"}), true));
    EXPECT_EQ(DARUrav::read(FileUrl::fromPath(path.string())),
              (TrackTags{.title = "Song", .key = k8A, .energy = 7, .bpm = 124.0, .rating = 2}));
    // A file that cannot be opened is reported by an exception, not by empty tags.
    EXPECT_THROW(DARUrav::read(FileUrl::fromPath((dir.path() / "missing.flac").string())), TagReaderError);
}
