/*
 * Pins down the JSON form of engine messages and the value behaviour of the types inside them.
 * Messages pass through two small helpers, one to text and one from text, so a test sees
 * conversion and coding as a single step that yields a result or throws JsonCoding::Failure.
 * Tables hold the exact texts, the tolerated variations and the refused inputs. The later tests
 * cover failure texts, bar positions computed from a playback state, player lookup and equality.
 * The tests share nothing but constants, so they can run in any order.
 */
#include "feed/BodyJson.h"
#include "protocol/EngineMessage.h"

#include "core/protocol/ProtocolSamples.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ProtocolSamples::failureOf;
constexpr const char* mainIdText = ProtocolSamples::playerIdText;
// The hex letters must stay upper case: ids are written in upper case, and this text is pasted
// into the expected JSON.
constexpr const char* monitorIdText = "0A1B2C3D-0000-4000-8000-00000000FFEE";
const Uuid mainId = *Uuid::parse(mainIdText);
const Uuid monitorId = *Uuid::parse(monitorIdText);

using Outcome = EngineReply::Outcome;

// Builds the Json value and its text in one call, so a test that expects a throw need not care
// which of the two steps refuses.
std::string write(const EngineMessage& m) { return JsonCoding::write(Json(m)); }
EngineMessage read(const std::string& text) { return JsonCoding::parse(text).get<EngineMessage>(); }

// One flag sets both isPlaying and isSounding. A state where they differ, such as a start that is
// still pending, has to be spelled out member by member.
EnginePlayerState player(const Uuid& id, double currentTime, std::optional<double> bpm, bool sounding = true) {
    return {.id = id, .isPlaying = sounding, .isSounding = sounding, .currentTime = currentTime, .bpm = bpm, .pendingMove = std::nullopt};
}

}  // namespace

// Comparing whole strings fixes member order and number format as well as content: 512.5 keeps its
// fraction, 3 gets no ".0", and an absent optional leaves out its key instead of writing null.
TEST(EngineMessage, WritesEveryMessageExactly) {
    const std::string u = mainIdText;
    const auto set = *FileUrl::parse("file:///home/dj/Sets/Friday.ravelmint");
    const EngineState playing{set, player(mainId, 95.25, 124), std::nullopt, 512.5};
    struct Case { EngineMessage message; std::string text; };
    // The case with build "1.4 (2031)" needs the longer raw string delimiter, because its text
    // contains a parenthesis followed by a quote, which would end a plain R"( literal early.
    const Case cases[] = {
        {{EngineMessage::Reply{12, {{Outcome::Done{}}, playing}}},
         R"({"reply":{"id":12,"_1":{"outcome":{"done":{}},"state":{"set":"file:///home/dj/Sets/Friday.ravelmint","main":{"id":")" + u +
             R"(","isPlaying":true,"isSounding":true,"currentTime":95.25,"bpm":124},"hostTime":512.5}}}})"},
        {{EngineMessage::State{{std::nullopt, std::nullopt, std::nullopt, 512.52}}}, R"({"state":{"_0":{"hostTime":512.52}}})"},
        {{EngineMessage::OutputFailed{mainId, EngineFailure(EngineFailure::Case::unknownPlayer)}},
         R"({"outputFailed":{"_0":")" + u + R"(","_1":{"unknownPlayer":{}}}})"},
        {{EngineMessage::Reply{-1, {{Outcome::Created{mainId}}, {std::nullopt, std::nullopt, std::nullopt, 3}}}},
         R"({"reply":{"id":-1,"_1":{"outcome":{"created":{"_0":")" + u + R"("}},"state":{"hostTime":3}}}})"},
        {{EngineMessage::Reply{1, {{Outcome::Hello{"1.4 (2031)", std::nullopt}}, {std::nullopt, std::nullopt, std::nullopt, 3}}}},
         R"json({"reply":{"id":1,"_1":{"outcome":{"hello":{"build":"1.4 (2031)"}},"state":{"hostTime":3}}}})json"},
        {{EngineMessage::Reply{1, {{Outcome::Hello{"b", "JACK is not running"}}, {std::nullopt, std::nullopt, std::nullopt, 3}}}},
         R"({"reply":{"id":1,"_1":{"outcome":{"hello":{"build":"b","midiError":"JACK is not running"}},"state":{"hostTime":3}}}})"},
        {{EngineMessage::Reply{2, {{Outcome::Failed{EngineFailure(EngineFailure::Case::noMainPlayer)}},
                                   {std::nullopt, std::nullopt, std::nullopt, 3}}}},
         R"({"reply":{"id":2,"_1":{"outcome":{"failed":{"_0":{"noMainPlayer":{}}}},"state":{"hostTime":3}}}})"},
        {{EngineMessage::Reply{2, {{Outcome::Failed{EngineFailure::failed("disk \"gone\"")}}, {std::nullopt, std::nullopt, std::nullopt, 3}}}},
         R"({"reply":{"id":2,"_1":{"outcome":{"failed":{"_0":{"failed":{"_0":"disk \"gone\""}}}},"state":{"hostTime":3}}}})"},
        {{EngineMessage::State{{std::nullopt,
                                EnginePlayerState{mainId, true, false, 0, std::nullopt, 64.5},
                                player(monitorId, 1.5, 128, false), 7}}},
         R"({"state":{"_0":{"main":{"id":")" + u + R"(","isPlaying":true,"isSounding":false,"currentTime":0,"pendingMove":64.5},)"
         R"("monitor":{"id":")" + std::string(monitorIdText) + R"(","isPlaying":false,"isSounding":false,"currentTime":1.5,"bpm":128},"hostTime":7}}})"},
        {{EngineMessage::OutputFailed{monitorId, EngineFailure(EngineFailure::Case::outputUnavailable)}},
         R"({"outputFailed":{"_0":")" + std::string(monitorIdText) + R"(","_1":{"outputUnavailable":{}}}})"},
        {{EngineMessage::Unreadable{*FileUrl::parse("file:///home/dj/Music/gone.flac"), "Could not open the file"}},
         R"({"unreadable":{"_0":"file:///home/dj/Music/gone.flac","_1":"Could not open the file"}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write(c.message), c.text);
        // Reading is checked by writing the result again, so a member lost on the way in shows up
        // as a text difference.
        EXPECT_EQ(write(read(c.text)), c.text);
    }
    // Text comparison alone would miss a mistake that reading and writing make symmetrically, so
    // the first case is also compared as a value. It relies on the reply staying first in the
    // table.
    const auto reply = std::get<EngineMessage::Reply>(read(cases[0].text).value);
    EXPECT_EQ(reply.id, 12);
    EXPECT_EQ(reply.reply, (EngineReply{{Outcome::Done{}}, playing}));
}

TEST(EngineMessage, ReadingEdgeCases) {
    // std::get throws if the text was read as another kind of message, so a wrong alternative
    // fails the test too.
    const auto stateOf = [](const std::string& text) { return std::get<EngineMessage::State>(read(text).value).state; };
    const EngineState bare{std::nullopt, std::nullopt, std::nullopt, 3};
    EXPECT_EQ(stateOf(R"({"state": {"_0": {"hostTime": 3}}})"), bare);
    // An explicit null for an optional member gives the same state as leaving the member out.
    EXPECT_EQ(stateOf(R"({"state": {"_0": {"hostTime": 3, "main": null, "set": null}}})"), bare);
    // The lower-case id must equal mainId, since ids compare by value and not by spelling. The
    // missing bpm and pendingMove become nullopt.
    EXPECT_EQ(stateOf(R"({"state":{"_0":{"hostTime":3,"main":{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","isPlaying":false,"isSounding":false,"currentTime":2}}}})")
                  .main,
              player(mainId, 2, std::nullopt, false));

    const auto failed = std::get<EngineMessage::OutputFailed>(read(R"({"outputFailed":{"_0":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","_1":{"unknownPlayer":{}}}})").value);
    EXPECT_EQ(failed.output, mainId);
    EXPECT_EQ(failed.failure, EngineFailure(EngineFailure::Case::unknownPlayer));

    // Expected message when the number of recognised keys is not exactly one. Two known keys fail,
    // a known key beside an unknown one passes, and a lone unknown key fails because it counts as
    // zero.
    const std::string one(BodyJson::invalidNumberOfKeys);
    EXPECT_EQ(failureOf<Outcome>(R"({"done": {}, "created": {"_0": ")" + std::string(mainIdText) + R"("}})"), one);
    EXPECT_EQ(JsonCoding::parse(R"({"done": {}, "note": 1})").get<Outcome>(), Outcome{Outcome::Done{}});
    EXPECT_EQ(failureOf<EngineFailure>(R"({"unknownPlayer":{},"noMainPlayer":{}})"), one);
    // The empty reply payload would be refused by itself, yet the key count is what gets reported,
    // so the count has to be checked before that payload is read.
    EXPECT_EQ(failureOf<EngineMessage>(R"({"state":{"_0":{"hostTime":1}},"reply":{}})"), one);
    EXPECT_EQ(failureOf<EngineMessage>(R"({"news":{}})"), one);
    EXPECT_EQ(JsonCoding::parse(R"({"hello":{"build":"x"}})").get<Outcome>(), (Outcome{Outcome::Hello{"x", std::nullopt}}));

    // In order: a failure without its payload, a hello without the required build, an id that does
    // not parse, and a null where even an empty payload must be an object.
    const std::string refusedOutcomes[] = {R"({"failed": {}})", R"({"hello":{"midiError":"m"}})", R"({"created":{"_0":"x"}})",
                                           R"({"done":null})"};
    for (const std::string& text : refusedOutcomes) EXPECT_THROW(JsonCoding::parse(text).get<Outcome>(), JsonCoding::Failure) << text;
    EXPECT_THROW(JsonCoding::parse(R"({"failed": {}})").get<EngineFailure>(), JsonCoding::Failure);
    EXPECT_THROW(JsonCoding::parse(R"({"failed": {"_0": 5}})").get<EngineFailure>(), JsonCoding::Failure);

    // Covers missing members, wrong types and bad values at each nesting level. Numbers are not
    // taken as booleans, so isPlaying 0 is refused; 9223372036854775808 is one above the largest
    // 64-bit signed id; and a reply body under "_0" instead of "_1" counts as missing.
    const std::string refused[] = {
        R"({"state":{"_0":{}}})",
        R"({"state":{}})",
        R"({"state":{"_0":{"hostTime":3,"set":"not a url"}}})",
        R"({"state":{"_0":{"hostTime":3,"main":{"id":")" + std::string(mainIdText) + R"(","isPlaying":false,"isSounding":false}}}})",
        R"({"state":{"_0":{"hostTime":3,"main":{"id":")" + std::string(mainIdText) + R"(","isPlaying":0,"isSounding":false,"currentTime":1}}}})",
        R"({"reply":{"id":1.5,"_1":{"outcome":{"done":{}},"state":{"hostTime":3}}}})",
        R"({"reply":{"id":9223372036854775808,"_1":{"outcome":{"done":{}},"state":{"hostTime":3}}}})",
        R"({"reply":{"_1":{"outcome":{"done":{}},"state":{"hostTime":3}}}})",
        R"({"reply":{"id":1,"_0":{"outcome":{"done":{}},"state":{"hostTime":3}}}})",
        R"({"reply":{"id":1,"_1":{"state":{"hostTime":3}}}})",
        R"({"reply":{"id":1,"_1":{"outcome":{"done":{}}}}})",
        R"({"outputFailed":{"_0":")" + std::string(mainIdText) + R"("}})",
        R"({"outputFailed":{"_1":{"unknownPlayer":{}}}})",
        R"({"unreadable":{"_0":"file:///a.flac"}})",
        R"({"unreadable":{"_0":"not a url","_1":"gone"}})",
        R"({"unreadable":{"_0":"file:///a.flac","_1":5}})",
    };
    for (const std::string& text : refused) EXPECT_THROW(read(text), JsonCoding::Failure) << text;
}

TEST(EngineFailure, UserFacingTexts) {
    struct Case { EngineFailure failure; const char* text; };
    const Case cases[] = {
        {EngineFailure(EngineFailure::Case::outputUnavailable), "The output is not available right now."},
        {EngineFailure(EngineFailure::Case::unknownPlayer), "The player is gone."},
        {EngineFailure(EngineFailure::Case::noMainPlayer), "There is no main player to follow."},
        {EngineFailure::failed("The file is gone."), "The file is gone."},
        {EngineFailure::failed(""), ""},
    };
    for (const Case& c : cases) {
        // Both accessors must give the same text. A failure made with failed() passes its own
        // message through unchanged, even when it is empty.
        EXPECT_EQ(c.failure.errorDescription(), c.text);
        EXPECT_STREQ(c.failure.what(), c.text);
    }
    // Two failures of the same case still differ when their messages differ.
    EXPECT_NE(EngineFailure::failed("a"), EngineFailure::failed("b"));
    EXPECT_EQ(EngineFailure::failed("a"), EngineFailure::failed("a"));
    // Thrown and caught as an error like any other.
    try {
        throw EngineFailure(EngineFailure::Case::noMainPlayer);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "There is no main player to follow.");
    }
}

TEST(EnginePlayerState, BarAtAHostTime) {
    struct Case { EnginePlayerState state; double now, readAt; std::optional<double> bar; };
    // At four beats to the bar, bar = seconds * bpm / 240, where seconds is currentTime plus now -
    // readAt while sounding. With 30 s at 120 bpm read at 10, asking at 10.5 gives 30.5 * 120 /
    // 240 = 15.25, and asking at 9 gives 14.5. A silent player stays at 15 whatever the clock
    // says, and without a bpm there is no bar.
    const Case cases[] = {
        {player(mainId, 30, std::nullopt), 10.5, 10, std::nullopt},
        {player(mainId, 30, 120), 10.5, 10, 15.25},
        {player(mainId, 30, 120, false), 10.5, 10, 15.0},
        {player(mainId, 30, 120, false), -100, 400, 15.0},
        {player(mainId, 30, 120), 9, 10, 14.5},
        {player(mainId, 0, 120), 0, 10, -5.0},  // nothing is clamped
        {{mainId, true, false, 30, 120, std::nullopt}, 20, 10, 15.0},  // a pending start does not advance
    };
    for (const Case& c : cases) EXPECT_EQ(c.state.bar(c.now, c.readAt), c.bar) << c.now << " " << c.readAt;
}

TEST(EngineState, PlayerByIdAndEquality) {
    const EngineState both{std::nullopt, player(mainId, 1, 120), player(monitorId, 2, 120), 5};
    EXPECT_EQ(both.player(monitorId), player(monitorId, 2, 120));
    EXPECT_EQ(both.player(mainId), player(mainId, 1, 120));
    EXPECT_EQ(both.player(*Uuid::parse("00000000-0000-0000-0000-000000000001")), std::nullopt);
    EXPECT_EQ((EngineState{std::nullopt, std::nullopt, std::nullopt, 5}).player(mainId), std::nullopt);
    // The same id in both slots shows the lookup order: time 1 comes from main, 9 would come from
    // the monitor.
    const EngineState twice{std::nullopt, player(mainId, 1, 120), player(mainId, 9, 120), 5};
    EXPECT_EQ(twice.player(mainId)->currentTime, 1);  // main wins

    EngineState later = both;
    // hostTime takes part in equality, so two readings of an unchanged player taken 0.02 s apart
    // are different states.
    later.hostTime = 5.02;
    EXPECT_NE(later, both);
    const EnginePlayerState lost = player(mainId, std::nan(""), 120);
    // Members compare as floating-point numbers, not as bits: a NaN makes a state unequal even to
    // itself, while 0.0 and -0.0 are equal.
    EXPECT_NE(lost, lost);
    EXPECT_EQ(player(mainId, 0.0, 120), player(mainId, -0.0, 120));
}

TEST(EngineMessage, NonFiniteNumbersCannotBeWritten) {
    // JSON has no notation for NaN or infinity, so writing must throw. One case sits at the top of
    // the state, the other inside an optional of a nested player.
    const EngineMessage cases[] = {
        {EngineMessage::State{{std::nullopt, std::nullopt, std::nullopt, std::nan("")}}},
        {EngineMessage::State{{std::nullopt, player(mainId, 1, INFINITY), std::nullopt, 1}}},
    };
    for (const EngineMessage& m : cases) EXPECT_THROW(write(m), JsonCoding::Failure);
}
