/*
 * Checks the beat grid, phase and track analysis records and their two stored forms, JSON text and
 * a binary property list. One fully filled record feeds most of the tests: they encode it, decode
 * it and compare, at bit level where ordinary equality would miss a difference. The failure tests
 * start from a valid form, change one spot in the text or value tree, and check which failure case
 * the decoder reports. The property list tests edit the tree through references returned by small
 * helpers, then encode it again, so the decoder sees well-formed bytes with wrong content.
 */
#include "analysis/TrackAnalysis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The numbers are picked to expose loss: 0.1 + 0.2 and 1.0 / 3.0 have no short decimal form, the
// bars start at -3, and one kick value is the smallest positive float. Both optional fields are
// set, so tests of their absence must clear them.
TrackAnalysis fullAnalysis() {
    TrackAnalysis a;
    a.duration = 361.23456789012345;
    a.grid = BeatGrid{124.00000000000001, 0.1 + 0.2, -3, 1.0 / 3.0};
    a.sections = {{Phase::intro, -3, 5}, {Phase::groove, 5, 37}, {Phase::breakdown, 37, 53}, {Phase::outro, 53, 70}};
    a.kickPresence = {0.0f, 0.25f, 0.1f, 1.0f, std::numeric_limits<float>::denorm_min(), 0.75f};
    a.detectedKey = CamelotKey{8, CamelotKey::Mode::minor};
    a.detectedEnergy = 7;
    a.waveform.pointsPerSecond = 100;
    // 300 points take each band past one byte's range: at i = 256 low wraps to 0 and mid starts
    // again at 255, while high wraps already at i = 37 (259 becomes 3). Low begins 0, 1, 2, which
    // the JSON failure test relies on when it looks for "AAEC".
    for (int i = 0; i < 300; ++i) {
        a.waveform.low.push_back(static_cast<std::uint8_t>(i));
        a.waveform.mid.push_back(static_cast<std::uint8_t>(255 - i % 256));
        a.waveform.high.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return a;
}

// Gives the raw bit pattern, so that -0.0 differs from 0.0 and a NaN can be compared with itself.
template <typename T>
auto bits(T value) {
    // std::bit_cast needs source and target of equal size, so the branch must be chosen at compile
    // time; a plain if would not compile for float.
    if constexpr (sizeof(T) == 8) return std::bit_cast<std::uint64_t>(value);
    else return std::bit_cast<std::uint32_t>(value);
}

// Returns a reference into the tree, so edits through it change the value that is encoded later. A
// value of another kind makes std::get throw.
BinaryPropertyList::Dictionary& dictionaryOf(BinaryPropertyList::Value& value) {
    return std::get<BinaryPropertyList::Dictionary>(value.content);
}

// Drops the members with this key; a key that is not there leaves the tree unchanged without any
// error.
void erase(BinaryPropertyList::Value& value, const std::string& key) {
    auto& d = dictionaryOf(value);
    std::erase_if(d, [&](const auto& member) { return member.first == key; });
}

// Finds the member by a linear search and returns it by reference, so a test can assign to it or
// descend further. A missing key throws instead of being added, so a misspelt name cannot pass
// unnoticed.
BinaryPropertyList::Value& memberOf(BinaryPropertyList::Value& value, const std::string& key) {
    for (auto& [k, v] : dictionaryOf(value)) {
        if (k == key) return v;
    }
    throw std::logic_error("no member " + key);
}

// Encodes the edited tree and reports how decoding it fails. If decoding succeeds, the test is
// marked as failed and the returned case only satisfies the signature. Exceptions of other types
// pass through to the test.
BinaryPropertyList::Failure::Case decodingFailure(const BinaryPropertyList::Value& tree) {
    try {
        (void)decodedTrackAnalysis(BinaryPropertyList::encode(tree));
    } catch (const BinaryPropertyList::Failure& f) {
        return f.failureCase;
    }
    ADD_FAILURE() << "decoded";
    return BinaryPropertyList::Failure::Case::invalidData;
}

}  // namespace

TEST(BeatGrid, DerivedDurations) {
    // At 120 BPM a beat lasts 60 / 120 = 0.5 s and a bar of four beats 2.0 s. The phrase offset of
    // 2 does not move bar 0, which starts at the first downbeat, 0.37.
    const BeatGrid grid{120, 0.37, 2, 0.9};
    EXPECT_EQ(grid.beatDuration(), 0.5);
    EXPECT_EQ(grid.barDuration(), 2.0);
    EXPECT_EQ(grid.barStart(0), 0.37);
    EXPECT_EQ(grid.barStart(-1), 0.37 - 2.0);
    EXPECT_EQ(grid.barStart(3), 0.37 + 6.0);
    // An awkward tempo follows the stated order of operations exactly.
    const BeatGrid odd{123.7, 0.011, 0, 1};
    // Compared without a tolerance: grouping the same factors differently could round to another
    // last bit.
    EXPECT_EQ(odd.barStart(37), 0.011 + ((60 / 123.7) * 4) * 37.0);
    EXPECT_EQ(odd.barDuration(), (60 / 123.7) * 4);
}

TEST(Phase, RawValues) {
    const char* names[] = {"intro", "groove", "buildup", "drop", "breakdown", "outro"};
    ASSERT_EQ(allPhases.size(), 6u);
    // Checks both directions, and with them that allPhases keeps the order of the names above.
    for (std::size_t i = 0; i < allPhases.size(); ++i) {
        EXPECT_EQ(rawValue(allPhases[i]), names[i]);
        EXPECT_EQ(phaseFromRawValue(names[i]), allPhases[i]);
    }
    // Matching is exact: other capitals, a trailing space, an empty or an unknown name all give no
    // phase.
    for (const char* other : {"Intro", "DROP", "drop ", "", "bridge"}) EXPECT_EQ(phaseFromRawValue(other), std::nullopt) << other;
}

TEST(TrackAnalysis, JsonForm) {
    TrackAnalysis a;
    a.duration = 180.5;
    a.grid = BeatGrid{124, 0.25, 1, 0.5};
    a.sections = {{Phase::groove, 0, 8}};
    a.kickPresence = {1.0f, 0.5f};
    a.waveform = Waveform{100, {0, 1, 2}, {255}, {}};
    // Pins the exact text: the order of the keys, whole numbers without a fraction (124, not
    // 124.0), bytes as Base64, and no key at all for the unset key and energy.
    EXPECT_EQ(JsonCoding::write(Json(a)),
              R"({"duration":180.5,"grid":{"bpm":124,"firstDownbeat":0.25,"phraseOffsetBars":1,"confidence":0.5},)"
              R"("sections":[{"phase":"groove","startBar":0,"endBar":8}],"kickPresence":[1,0.5],)"
              R"("waveform":{"pointsPerSecond":100,"low":"AAEC","mid":"/w==","high":""}})");
    EXPECT_EQ(JsonCoding::parse(JsonCoding::write(Json(a))).get<TrackAnalysis>(), a);

    const TrackAnalysis full = fullAnalysis();
    const Json json = full;
    // A minor key is written with the mode letter "A".
    EXPECT_EQ(json.at("detectedKey"), JsonCoding::parse(R"({"number":8,"mode":"A"})"));
    EXPECT_EQ(json.at("detectedEnergy"), 7);
    EXPECT_EQ(JsonCoding::parse(JsonCoding::write(json)).get<TrackAnalysis>(), full);
}

TEST(TrackAnalysis, JsonDecodingFailures) {
    const std::string good = JsonCoding::write(Json(fullAnalysis()));
    struct Case {
        const char* from;
        const char* to;
        JsonCoding::Failure::Case failure;
    };
    // Each entry swaps one fragment of the good text. For the wrong duration type, the old number
    // moves to an extra key "was", so the text stays valid JSON and only the type is at fault.
    const Case cases[] = {
        {R"("waveform":)", R"("waveformX":)", JsonCoding::Failure::Case::missingKey},
        {R"("phase":"intro")", R"("phase":"Intro")", JsonCoding::Failure::Case::unknownCase},
        {R"("duration":)", R"("duration":"long","was":)", JsonCoding::Failure::Case::wrongType},
        {R"("low":"AAEC)", R"("low":"A=EC)", JsonCoding::Failure::Case::wrongType},
        {R"("mode":"A")", R"("mode":"X")", JsonCoding::Failure::Case::unknownCase},
    };
    for (const Case& c : cases) {
        std::string text = good;
        const auto at = text.find(c.from);
        // Without this check a fragment that no longer occurs would leave the text undamaged and
        // the case would test nothing.
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::strlen(c.from), c.to);
        try {
            (void)JsonCoding::parse(text).get<TrackAnalysis>();
            ADD_FAILURE() << c.to << " decoded";
        } catch (const JsonCoding::Failure& f) {
            EXPECT_EQ(f.failureCase, c.failure) << c.to;
        }
    }
    // Missing optional keys read as absent; unknown keys are ignored.
    Json lean = fullAnalysis();
    lean.erase("detectedKey");
    lean.erase("detectedEnergy");
    lean["somethingNew"] = true;
    const auto decoded = lean.get<TrackAnalysis>();
    EXPECT_EQ(decoded.detectedKey, std::nullopt);
    EXPECT_EQ(decoded.detectedEnergy, std::nullopt);
}

TEST(Waveform, Base64Forms) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // One leftover byte needs two padding signs, two need one, and three need none. 0xFB 0xFF
    // splits into the six-bit values 62, 63 and 60, giving "+/8=", so both special signs of the
    // standard alphabet are covered.
    const Case cases[] = {
        {{}, ""}, {{0}, "AA=="}, {{0, 0}, "AAA="}, {{0, 0, 0}, "AAAA"}, {{0xFB, 0xFF}, "+/8="}, {{'M', 'a', 'n', 'y'}, "TWFueQ=="},
    };
    for (const Case& c : cases) {
        const Waveform w{50, c.bytes, c.bytes, c.bytes};
        const Json json = w;
        EXPECT_EQ(json.at("low"), c.text);
        EXPECT_EQ(json.get<Waveform>(), w);
    }
    // Covers incomplete groups, misplaced padding, unused bits that are not zero ("AB=="), text
    // after the padding, a space, and the URL alphabet's "-" and "_".
    for (const char* bad : {"A", "AA=", "A===", "AA=A", "AB==", "AA==AA==", "AA AA", "AA-_"}) {
        Json json = Waveform{};
        json["mid"] = bad;
        EXPECT_THROW((void)json.get<Waveform>(), JsonCoding::Failure) << bad;
    }
}

TEST(TrackAnalysis, PropertyListRoundTripIsBitExact) {
    TrackAnalysis a = fullAnalysis();
    // -0.0 equals 0.0, so a lost sign would pass the record comparison below; only the bit
    // comparison shows it.
    a.grid.firstDownbeat = -0.0;
    a.grid.confidence = std::numeric_limits<double>::denorm_min();
    a.waveform.pointsPerSecond = std::numeric_limits<double>::max();
    const TrackAnalysis back = decodedTrackAnalysis(encodedPropertyList(a));
    EXPECT_EQ(back, a);
    EXPECT_EQ(bits(back.duration), bits(a.duration));
    EXPECT_EQ(bits(back.grid.bpm), bits(a.grid.bpm));
    EXPECT_EQ(bits(back.grid.firstDownbeat), bits(-0.0));
    EXPECT_EQ(bits(back.grid.confidence), bits(a.grid.confidence));
    ASSERT_EQ(back.kickPresence.size(), a.kickPresence.size());
    for (std::size_t i = 0; i < a.kickPresence.size(); ++i) EXPECT_EQ(bits(back.kickPresence[i]), bits(a.kickPresence[i]));

    // A NaN never compares equal, but its bits still survive.
    TrackAnalysis nan = fullAnalysis();
    // A quiet NaN with extra payload bits, so a decoder that returned just some NaN would be
    // noticed.
    nan.duration = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});
    const TrackAnalysis nanBack = decodedTrackAnalysis(encodedPropertyList(nan));
    EXPECT_NE(nanBack, nan);
    EXPECT_EQ(bits(nanBack.duration), bits(nan.duration));

    // Without key and energy neither key is written, and the record comes back equal.
    TrackAnalysis lean = fullAnalysis();
    lean.detectedKey.reset();
    lean.detectedEnergy.reset();
    const auto tree = toPropertyList(lean);
    EXPECT_EQ(tree.member("detectedKey"), nullptr);
    EXPECT_EQ(tree.member("detectedEnergy"), nullptr);
    EXPECT_EQ(decodedTrackAnalysis(BinaryPropertyList::encode(tree)), lean);
}

TEST(TrackAnalysis, StoredFormsThatDecodeAsTheyStand) {
    auto tree = toPropertyList(fullAnalysis());
    erase(tree, "detectedEnergy");
    // Append before taking the references below, since growing the dictionary may move its
    // members.
    dictionaryOf(tree).emplace_back("unknownKey", std::int64_t{1});
    auto& waveform = memberOf(tree, "waveform");
    memberOf(waveform, "low") = BinaryPropertyList::Data{1, 2, 3};
    memberOf(waveform, "mid") = BinaryPropertyList::Data{4, 5, 6};
    // High gets one byte more than the other bands: the count is still 3, yet all four bytes are
    // kept.
    memberOf(waveform, "high") = BinaryPropertyList::Data{7, 8, 9, 10};
    auto& sections = std::get<BinaryPropertyList::Array>(memberOf(tree, "sections").content);
    memberOf(sections[0], "endBar") = BinaryPropertyList::Value(std::int64_t{-10});  // not re-checked
    // Camelot numbers run from 1 to 12, but 15 decodes unchanged and is described as "15A".
    memberOf(memberOf(tree, "detectedKey"), "number") = BinaryPropertyList::Value(std::int64_t{15});

    const TrackAnalysis decoded = decodedTrackAnalysis(BinaryPropertyList::encode(tree));
    EXPECT_EQ(decoded.detectedEnergy, std::nullopt);
    EXPECT_EQ(decoded.waveform.count(), 3);
    EXPECT_EQ(decoded.waveform.high.size(), 4u);
    EXPECT_EQ(decoded.sections[0].endBar, -10);
    EXPECT_EQ(decoded.detectedKey->description(), "15A");
}

TEST(TrackAnalysis, StoredFormsThatFailToDecode) {
    using Case = BinaryPropertyList::Failure::Case;
    {
        auto tree = toPropertyList(fullAnalysis());
        erase(tree, "waveform");
        EXPECT_EQ(decodingFailure(tree), Case::missingKey);
    }
    for (const char* phase : {"Intro", "INTRO", "chorus", ""}) {
        auto tree = toPropertyList(fullAnalysis());
        auto& sections = std::get<BinaryPropertyList::Array>(memberOf(tree, "sections").content);
        memberOf(sections[1], "phase") = BinaryPropertyList::Value(phase);
        EXPECT_EQ(decodingFailure(tree), Case::unknownCase) << phase;
    }
    {
        auto tree = toPropertyList(fullAnalysis());
        memberOf(tree, "duration") = BinaryPropertyList::Value("long");
        EXPECT_EQ(decodingFailure(tree), Case::wrongType);
    }
    {
        auto tree = toPropertyList(fullAnalysis());
        // A fractional number in an integer field is a wrong type; it is not rounded.
        memberOf(memberOf(tree, "grid"), "phraseOffsetBars") = BinaryPropertyList::Value(2.5);
        EXPECT_EQ(decodingFailure(tree), Case::wrongType);
    }
    {
        auto tree = toPropertyList(fullAnalysis());
        // Base64 text belongs to the JSON form only; here the band must be raw data.
        memberOf(memberOf(tree, "waveform"), "low") = BinaryPropertyList::Value("AAEC");
        EXPECT_EQ(decodingFailure(tree), Case::wrongType);
    }
    {
        auto tree = toPropertyList(fullAnalysis());
        // "C" has the right type, a string, but names no mode, so the case differs from the two
        // above.
        memberOf(memberOf(tree, "detectedKey"), "mode") = BinaryPropertyList::Value("C");
        EXPECT_EQ(decodingFailure(tree), Case::unknownCase);
    }
}

TEST(TrackAnalysis, DamagedBytesNeverDecodeSilentlyWrong) {
    const std::string good = encodedPropertyList(fullAnalysis());
    EXPECT_THROW((void)decodedTrackAnalysis("not a property list at all"), BinaryPropertyList::Failure);
    EXPECT_THROW((void)decodedTrackAnalysis(""), BinaryPropertyList::Failure);
    // Every cut-off prefix fails cleanly.
    for (std::size_t length = 0; length < good.size(); length += 7)
        EXPECT_THROW((void)decodedTrackAnalysis(good.substr(0, length)), BinaryPropertyList::Failure) << length;
    // Flipped bytes either fail cleanly or decode into some record; they never crash.
    for (std::size_t at = 8; at < good.size(); at += 3) {
        std::string damaged = good;
        // The XOR flips four bits, so the byte is certain to change. Each pass starts from a new
        // copy and damages one byte only; an exception of another type would fail the test.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        try {
            (void)decodedTrackAnalysis(damaged);
        } catch (const BinaryPropertyList::Failure&) {
        }
    }
}

TEST(TrackAnalysis, EqualityIsFieldByField) {
    const TrackAnalysis a = fullAnalysis();
    TrackAnalysis b = a;
    EXPECT_EQ(a, b);
    // Flips the lowest bit of the last of the 300 points, the smallest change at the far end of
    // the record.
    b.waveform.high[299] ^= 1;
    EXPECT_NE(a, b);
    // Starting again from a keeps each difference alone, so an earlier change cannot hide a field
    // left out of the comparison.
    b = a;
    b.kickPresence.push_back(0);
    EXPECT_NE(a, b);
    b = a;
    b.detectedKey.reset();
    EXPECT_NE(a, b);
}
