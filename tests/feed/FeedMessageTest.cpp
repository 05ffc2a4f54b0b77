/*
 * Checks the JSON form of feed messages in both directions. Messages are written to text and
 * compared character by character, then read and written again; other tests read hand-written text
 * that differs in key order, extra keys or errors. A sample show and its exact text serve as the
 * shared reference, so a change to one needs the same change in the other.
 */
#include "feed/Feed.h"
#include "feed/FeedMessage.h"
#include "feed/BodyJson.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Written in upper case on purpose, since that is how ids are written back.
constexpr const char* trackId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

FeedMessage read(const std::string& text) { return JsonCoding::parse(text).get<FeedMessage>(); }
std::string write(const FeedMessage& message) { return JsonCoding::write(Json(message)); }

// The first track fills every optional field and the second leaves them out, so both forms are
// covered. Each kick list has one value per bar: bars 0 to 4 give four values, bars 3 to 5 give
// two.
ShowTimeline sampleShow() {
    ShowTrack full(*Uuid::parse(trackId), "Night \"Drive\"", "Ana", "8A", 7, 0, 4, 2,
                   {ShowSection(ShowPhase::intro, 0, 2), ShowSection(ShowPhase::drop, 2, 4)}, {0, 0.5f, 1, 0.8f});
    ShowTrack bare(*Uuid::parse("00000000-0000-0000-0000-0000000000AB"), "Untitled", std::nullopt, std::nullopt, std::nullopt, 3,
                   5, 3, {}, {0.25f, 0.1f});
    return ShowTimeline(124, 5, {full, bare});
}

// Key order is part of the expectation. Absent optional fields have no key at all, not a null, as
// the second track shows.
const std::string sampleShowText =
    R"({"bpm":124,"totalBars":5,"tracks":[)"
    R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"Night \"Drive\"","artist":"Ana","key":"8A","energy":7,)"
    R"("startBar":0,"endBar":4,"bassBar":2,"sections":[{"phase":"intro","startBar":0,"endBar":2},)"
    R"({"phase":"drop","startBar":2,"endBar":4}],"kick":[0,0.5,1,0.8]},)"
    R"({"id":"00000000-0000-0000-0000-0000000000AB","title":"Untitled","startBar":3,"endBar":5,"bassBar":3,)"
    R"("sections":[],"kick":[0.25,0.1]}]})";

std::string failureOf(const std::string& text) {
    try {
        read(text);
    } catch (const JsonCoding::Failure& failure) {
        return failure.what();
    }
    // Returned when nothing was thrown, so text that is wrongly accepted shows up as a mismatch
    // with the expected failure text.
    return "read";
}

}  // namespace

TEST(FeedMessage, WritesEachCaseExactly) {
    const FeedState state{.isSounding = true, .currentTime = 95.25, .hostTime = 512.5, .levels = FeedLevels{0.8f, 0.5f, 0.1f}};
    struct Case { FeedMessage message; std::string text; };
    // The expected hello text spells out version 2, so raising Feed::version means changing this
    // line too. An empty show or state is written as an empty object.
    const Case cases[] = {
        {{FeedMessage::Hello{Feed::version}}, R"({"hello":{"version":2}})"},
        {{FeedMessage::Show{std::nullopt}}, R"({"show":{}})"},
        {{FeedMessage::State{std::nullopt}}, R"({"state":{}})"},
        {{FeedMessage::State{state}},
         R"({"state":{"_0":{"isSounding":true,"currentTime":95.25,"hostTime":512.5,"levels":{"low":0.8,"mid":0.5,"high":0.1}}}})"},
        {{FeedMessage::State{FeedState{false, 0, 3, std::nullopt}}},
         R"({"state":{"_0":{"isSounding":false,"currentTime":0,"hostTime":3}}})"},
        {{FeedMessage::Show{sampleShow()}}, R"({"show":{"_0":)" + sampleShowText + "}}"},
        {{FeedMessage::ShowChange{ShowChange{120, 7, {1, 1, {sampleShow().tracks[1]}, -2}}}},
         R"({"showChange":{"_0":{"bpm":120,"totalBars":7,"from":1,"removed":1,"tracks":[)"
         R"({"id":"00000000-0000-0000-0000-0000000000AB","title":"Untitled","startBar":3,"endBar":5,"bassBar":3,)"
         R"("sections":[],"kick":[0.25,0.1]}],"shift":-2}}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write(c.message), c.text);
        // Compares text instead of messages, which also shows that reading loses nothing that
        // writing would put out.
        EXPECT_EQ(write(read(c.text)), c.text);  // and reads back to the same message
    }
}

TEST(FeedMessage, RecordsReadBackEqual) {
    const FeedMessage show = read(R"({"show":{"_0":)" + sampleShowText + "}}");
    EXPECT_EQ(std::get<FeedMessage::Show>(show.value).timeline, sampleShow());
    // The keys come in another order than they are written, and an explicit null for the levels
    // reads like a missing key.
    const FeedMessage state = read(R"({"state":{"_0":{"hostTime":3,"currentTime":1.5,"isSounding":false,"levels":null}}})");
    EXPECT_EQ(std::get<FeedMessage::State>(state.value).state, (FeedState{false, 1.5, 3, std::nullopt}));
}

TEST(FeedMessage, ReadingCases) {
    EXPECT_EQ(std::get<FeedMessage::Hello>(read(R"({"hello":{"version":2}})").value).version, 2);
    // An older version is read without complaint, so judging the version is left to whoever
    // receives the message. The unknown key beside the case is ignored.
    EXPECT_EQ(std::get<FeedMessage::Hello>(read(R"({"hello":{"version":1},"extra":0})").value).version, 1);
    EXPECT_EQ(std::get<FeedMessage::Show>(read(R"({"show":{}})").value).timeline, std::nullopt);
    EXPECT_EQ(std::get<FeedMessage::Show>(read(R"({"show":{"_0":null}})").value).timeline, std::nullopt);
    EXPECT_EQ(std::get<FeedMessage::State>(read(R"({"state":{"_0":null,"x":1}})").value).state, std::nullopt);

    struct Case { std::string text; std::string failure; };
    const std::string invalidCount(BodyJson::invalidNumberOfKeys);
    // Exactly one known case name must be present. Two, none, or a name in the wrong case all end
    // in the same failure, since "Hello" counts as unknown.
    const Case cases[] = {
        {R"({"hello":{"version":1},"state":{}})", invalidCount},
        {R"({})", invalidCount},
        {R"({"Hello":{"version":1}})", invalidCount},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.text), c.failure) << c.text;

    // Unlike show and state, showChange needs its payload, so an empty object is refused. The
    // others lack a required field or hold a value of the wrong kind: a fraction for a bar, 1 for
    // a boolean, 1e300 for a float, an id that is no UUID, or a phase name with a capital letter.
    const std::string refused[] = {
        R"({"hello":{}})",
        R"({"hello":{"version":1.5}})",
        R"({"hello":null})",
        R"({"show":[]})",
        R"([])",
        R"({"showChange":{}})",
        R"({"showChange":{"_0":{"bpm":120,"totalBars":1,"from":0,"removed":0,"tracks":[]}}})",
        R"({"showChange":{"_0":{"bpm":120,"totalBars":1,"from":0.5,"removed":0,"tracks":[],"shift":0}}})",
        R"({"state":{"_0":{"isSounding":1,"currentTime":0,"hostTime":0}}})",
        R"({"state":{"_0":{"isSounding":true,"hostTime":0}}})",
        R"({"state":{"_0":{"isSounding":true,"currentTime":0,"hostTime":0,"levels":{"low":0,"mid":0}}}})",
        R"({"state":{"_0":{"isSounding":true,"currentTime":0,"hostTime":0,"levels":{"low":1e300,"mid":0,"high":0}}}})",
        R"({"show":{"_0":{"bpm":120,"totalBars":1}}})",
        R"({"show":{"_0":{"bpm":120,"totalBars":1,"tracks":[{"id":"nope","title":"x","startBar":0,"endBar":1,"bassBar":0,"sections":[],"kick":[0]}]}}})",
        R"({"show":{"_0":{"bpm":120,"totalBars":1,"tracks":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"x","startBar":0,"endBar":1,"bassBar":0,"sections":[{"phase":"Intro","startBar":0,"endBar":1}],"kick":[0]}]}}})",
        R"({"show":{"_0":{"bpm":120,"totalBars":1,"tracks":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"x","startBar":0,"endBar":1,"bassBar":0,"sections":[],"kick":["0"]}]}}})",
    };
    for (const std::string& text : refused) EXPECT_THROW(read(text), JsonCoding::Failure) << text;
}

TEST(FeedMessage, LowerCaseIdsReadAndAreWrittenUpperCase) {
    std::string text = sampleShowText;
    const auto at = text.find(trackId);
    // Lowers the 36 characters of the first track's id and nothing else, so the rest of the text
    // still matches the sample.
    for (std::size_t i = at; i < at + 36; ++i) text[i] = Text::lowercasedAscii(text[i]);
    const ShowTimeline show = JsonCoding::parse(text).get<ShowTimeline>();
    EXPECT_EQ(show, sampleShow());
    // The original spelling is not kept: lower-case ids come out in upper case, which gives the
    // sample text again.
    EXPECT_EQ(JsonCoding::write(Json(show)), sampleShowText);
}

TEST(FeedMessage, NonFiniteNumbersCannotBeWritten) {
    // The first case puts NaN in a double field and the second puts infinity in a float level, as
    // the two kinds of number are written differently.
    EXPECT_THROW(write({FeedMessage::State{FeedState{true, std::nan(""), 0, std::nullopt}}}), JsonCoding::Failure);
    EXPECT_THROW(write({FeedMessage::State{FeedState{true, 0, 0, FeedLevels{INFINITY, 0, 0}}}}), JsonCoding::Failure);
}
