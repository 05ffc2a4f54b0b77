/*
 * Checks the conversions between a key's wheel number and mode, its pitch class, its musical name
 * and its JSON form. Text goes through CamelotKey::parsing, which takes both wheel notation and
 * note names, and the wheel test then runs each conversion in both directions so that the tables
 * behind them cannot drift apart. Numbers outside 1 to 12 are refused in text but kept when they
 * come from JSON or direct construction, so the pitch class has to be defined for them too.
 */
#include "config/CamelotKey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

using Mode = CamelotKey::Mode;

namespace {
// Turns a refused parse into the word "none", so that one text column can hold both outcomes.
std::string shown(const std::optional<CamelotKey>& key) { return key ? key->description() : "none"; }
}  // namespace

TEST(CamelotKey, Parsing) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // An accidental moves the pitch class by one, wrapping at 12: Cb is 0 - 1, which becomes 11
    // and gives 1B, while B# is 11 + 1, which becomes 0 and gives 8B. In "bb" the first letter is
    // the note and the second the flat. A bare note is major, and a single m in either case means
    // minor.
    const Case cases[] = {
        // Camelot form
        {" 12b\n", "12B"},
        {"8\tA", "8A"},
        {"8A ", "8A"},
        {"8 A", "8A"},
        {"8a", "8A"},
        {"08A", "8A"},
        {"000000000000000000000000000008B", "8B"},
        {"\xC2\xA0" "3A\xE3\x80\x80", "3A"},  // no-break space and ideographic space around
        {"0A", "none"},
        {"13B", "none"},
        {"-3A", "none"},
        {"+3A", "none"},
        {"99999999999999999999999A", "none"},
        {"\xD9\xA8" "A", "none"},  // ARABIC-INDIC DIGIT EIGHT is numeric but not a decimal digit here
        {"8\nA", "none"},          // a line break inside is not trimmed away
        {"8", "none"},
        {"A8", "none"},
        {"8C", "none"},
        {"", "none"},
        {" \t\n", "none"},
        // musical names
        {"B", "1B"},
        {"Cb", "1B"},
        {"E#", "7B"},
        {"AM", "8A"},
        {"Am", "8A"},
        {"a minor", "8A"},
        {"F#m", "11A"},
        {"F\xE2\x99\xAF min", "11A"},  // F♯ min
        {"E\xE2\x99\xAD" "m", "2A"},   // E♭m
        {"Bb", "6B"},
        {"bb", "6B"},
        {"Ebmaj", "5B"},
        {"Db major", "3B"},
        {"B#", "8B"},
        {"C", "8B"},
        {"A#m7", "none"},
        {"H", "none"},
        {"Xm", "none"},
        {"Abb", "none"},  // only one accidental is read
        {"\xC3\x84m", "none"},  // Äm
    };
    for (const Case& c : cases) EXPECT_EQ(shown(CamelotKey::parsing(c.text)), c.expected) << "text: \"" << c.text << "\"";
}

TEST(CamelotKey, WheelOfPitchClassesAndNames) {
    struct Row {
        std::int64_t number;
        int minorPitch;
        const char* minorName;
        int majorPitch;
        const char* majorName;
    };
    // One step up the wheel adds 7 semitones modulo 12, as from 8 to 3 between 1A and 2A, and the
    // major key of a number lies 3 above its minor: 8 + 3 = 11 for number 1.
    const Row wheel[] = {
        {1, 8, "G#m", 11, "B"}, {2, 3, "Ebm", 6, "F#"}, {3, 10, "Bbm", 1, "Db"}, {4, 5, "Fm", 8, "Ab"},
        {5, 0, "Cm", 3, "Eb"},  {6, 7, "Gm", 10, "Bb"}, {7, 2, "Dm", 5, "F"},    {8, 9, "Am", 0, "C"},
        {9, 4, "Em", 7, "G"},   {10, 11, "Bm", 2, "D"}, {11, 6, "F#m", 9, "A"},  {12, 1, "C#m", 4, "E"},
    };
    for (const Row& row : wheel) {
        const CamelotKey minor{row.number, Mode::minor};
        const CamelotKey major{row.number, Mode::major};
        EXPECT_EQ(minor.pitchClass(), row.minorPitch) << minor.description();
        EXPECT_EQ(major.pitchClass(), row.majorPitch) << major.description();
        EXPECT_EQ(minor.musicalName(), row.minorName);
        EXPECT_EQ(major.musicalName(), row.majorName);
        // The reverse lookup needs the mode as well, since one pitch class sits at different
        // numbers: 8 is number 1 in minor but 4 in major.
        EXPECT_EQ(CamelotKey::fromPitchClass(row.minorPitch, Mode::minor), minor);
        EXPECT_EQ(CamelotKey::fromPitchClass(row.majorPitch, Mode::major), major);
        // Every name the program shows parses back to its key.
        EXPECT_EQ(CamelotKey::parsing(minor.musicalName()), minor);
        EXPECT_EQ(CamelotKey::parsing(major.musicalName()), major);
        EXPECT_EQ(CamelotKey::parsing(minor.description()), minor);
    }
    EXPECT_EQ(CamelotKey::fromPitchClass(1, Mode::minor), (CamelotKey{12, Mode::minor}));
    EXPECT_EQ((CamelotKey{3, Mode::major}).musicalName(), "Db");
    EXPECT_EQ((CamelotKey{12, Mode::minor}).musicalName(), "C#m");
    EXPECT_EQ((CamelotKey{1, Mode::minor}).musicalName(), "G#m");
}

TEST(CamelotKey, NumbersOutsideTheWheelStillGivePitchClasses) {
    // The description keeps the number as stored, while the pitch class wraps: 15 - 12 = 3, so 15B
    // sounds like 3B.
    const CamelotKey stored{15, Mode::major};
    EXPECT_EQ(stored.description(), "15B");
    EXPECT_EQ(stored.pitchClass(), (CamelotKey{3, Mode::major}).pitchClass());
    // The % operator keeps the sign of its left operand (-7 % 12 is -7), and arithmetic on the
    // extreme values before reducing them could overflow. The result must still be an index from 0
    // to 11.
    for (std::int64_t number : {std::int64_t{0}, std::int64_t{-7}, INT64_MAX, INT64_MIN}) {
        const int pc = CamelotKey{number, Mode::minor}.pitchClass();
        EXPECT_GE(pc, 0);
        EXPECT_LE(pc, 11);
    }
}

TEST(CamelotKey, JsonCoding) {
    EXPECT_EQ(JsonCoding::write(Json(CamelotKey{8, Mode::minor})), R"({"number":8,"mode":"A"})");
    // Member order is free, unknown members are ignored, and the number is not held to the wheel.
    EXPECT_EQ(JsonCoding::parse(R"({"mode":"B","number":15,"other":1})").get<CamelotKey>(), (CamelotKey{15, Mode::major}));

    struct Bad {
        const char* text;
        JsonCoding::Failure::Case failure;
    };
    // Mode letters are strict here: "a" is an unknown case in JSON, although parsing accepts "8a"
    // as text.
    const Bad bad[] = {
        {R"({"number":8,"mode":"C"})", JsonCoding::Failure::Case::unknownCase},
        {R"({"number":8,"mode":"a"})", JsonCoding::Failure::Case::unknownCase},
        {R"({"number":8})", JsonCoding::Failure::Case::missingKey},
        {R"({"mode":"A"})", JsonCoding::Failure::Case::missingKey},
        {R"({"number":"8","mode":"A"})", JsonCoding::Failure::Case::wrongType},
    };
    for (const Bad& b : bad) {
        try {
            (void)JsonCoding::parse(b.text).get<CamelotKey>();
            ADD_FAILURE() << b.text << " decoded";
        } catch (const JsonCoding::Failure& f) {
            EXPECT_EQ(f.failureCase, b.failure) << b.text;
        }
    }
}

TEST(CamelotKey, ModesAndHashing) {
    EXPECT_EQ(CamelotKey::modeFromRawValue("A"), Mode::minor);
    EXPECT_EQ(CamelotKey::modeFromRawValue("B"), Mode::major);
    EXPECT_EQ(CamelotKey::modeFromRawValue("b"), std::nullopt);
    std::unordered_set<CamelotKey> keys;
    for (std::int64_t n = 1; n <= 12; ++n) {
        keys.insert(CamelotKey{n, Mode::minor});
        keys.insert(CamelotKey{n, Mode::major});
        // The repeated insert must be dropped as a duplicate, leaving 12 numbers times 2 modes.
        keys.insert(CamelotKey{n, Mode::major});
    }
    EXPECT_EQ(keys.size(), 24u);
    EXPECT_EQ(std::hash<CamelotKey>{}(CamelotKey{5, Mode::minor}), std::hash<CamelotKey>{}(CamelotKey{5, Mode::minor}));
}
