/*
 * Pins down the JSON form of the remote commands in both directions. A command is an object with
 * one known key, whose value is an object holding the labelled arguments. The first test fixes the
 * exact text and reads it back, the second lists looser input that still decodes, and the third
 * lists input that must be refused. Since the texts are compared exactly, a change of label, key
 * order or number format shows up here.
 */
#include "remote/RemoteCommand.h"

#include "feed/BodyJson.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Cmd = RemoteCommand;

// Uuid::parse gives an optional, and the dereference relies on the literal being a valid id.
const Uuid trackA = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid trackB = *Uuid::parse("00000000-0000-0000-0000-0000000000AB");

// The failure's description, or "decoded".
std::string commandFailure(const std::string& text) {
    // Only a decoding error is turned into text. Another exception type leaves the helper and
    // fails the test.
    try {
        RemoteCommand::decode(text);
    } catch (const JsonCoding::Failure& failure) {
        return failure.what();
    }
    return "decoded";
}

}  // namespace

TEST(RemoteCommand, WritesEachCaseExactly) {
    struct Case { Cmd command; std::string text; };
    // Whole numbers are written without a fraction, as with bpm 126, and a Move without a target
    // leaves "before" out instead of writing null.
    const Case cases[] = {
        {{Cmd::Play{}}, R"({"play":{}})"},
        {{Cmd::Pause{}}, R"({"pause":{}})"},
        {{Cmd::Seek{93.5}}, R"({"seek":{"time":93.5}})"},
        {{Cmd::Track{true}}, R"({"track":{"forward":true}})"},
        {{Cmd::Tempo{126}}, R"({"tempo":{"bpm":126}})"},
        {{Cmd::Load{"Club/Friday late.rvm"}}, R"({"load":{"set":"Club/Friday late.rvm"}})"},
        {{Cmd::Audio{false}}, R"({"audio":{"channel":false}})"},
        {{Cmd::Heard{7}}, R"({"heard":{"packet":7}})"},
        {{Cmd::Compressor{0.25}}, R"({"compressor":{"amount":0.25}})"},
        {{Cmd::Rate{trackA, 2}}, R"({"rate":{"track":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","stars":2}})"},
        {{Cmd::Queue{trackB}}, R"({"queue":{"track":"00000000-0000-0000-0000-0000000000AB"}})"},
        {{Cmd::Move{trackA, trackB}},
         R"({"move":{"track":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","before":"00000000-0000-0000-0000-0000000000AB"}})"},
        {{Cmd::Move{trackA, std::nullopt}}, R"({"move":{"track":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})"},
    };
    // Each row is used both ways, so the writer and the reader cannot drift apart unnoticed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.command.encode(), c.text);
        EXPECT_EQ(RemoteCommand::decode(c.text), c.command) << c.text;
    }
}

TEST(RemoteCommand, ReadsWhatThePageMaySend) {
    struct Case { std::string text; Cmd command; };
    // Reading is more lenient than writing: a lower-case id equals trackA, 7.0 counts as the whole
    // number 7, and a null "before" means the same as a missing one. Values such as 7 stars or
    // packet -1 pass through unchanged.
    const Case cases[] = {
        {R"({"play":{},"x":1})", {Cmd::Play{}}},                       // a key naming no command is ignored
        {R"({"pause":{"extra":true}})", {Cmd::Pause{}}},               // so are unknown labels
        {R"({"seek":{"time":5}})", {Cmd::Seek{5.0}}},
        {R"({"seek":{"time":-3.5}})", {Cmd::Seek{-3.5}}},              // no range is checked
        {R"({"tempo":{"bpm":1000}})", {Cmd::Tempo{1000}}},
        {R"({"rate":{"track":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","stars":7}})", {Cmd::Rate{trackA, 7}}},
        {R"({"heard":{"packet":7.0}})", {Cmd::Heard{7}}},
        {R"({"heard":{"packet":-1}})", {Cmd::Heard{-1}}},
        {R"({"move":{"track":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})", {Cmd::Move{trackA, std::nullopt}}},
        {R"({"move":{"track":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","before":null}})", {Cmd::Move{trackA, std::nullopt}}},
        {R"({"load":{"set":"Caf\u00e9.rvm"}})", {Cmd::Load{"Caf\xC3\xA9.rvm"}}},  // any valid escaping
        {"\t{ \"track\" : { \"forward\" : false } }\n", {Cmd::Track{false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoteCommand::decode(c.text), c.command) << c.text;
}

TEST(RemoteCommand, RefusesWrongShapesAndTypes) {
    // This description covers no command, two commands and a misspelled one. Keys that name no
    // command are not counted, so {"Play":{}} amounts to zero commands, while "play" next to "x"
    // in the test above amounts to one.
    const std::string invalidKeys(BodyJson::invalidNumberOfKeys);
    struct Case { std::string text; std::string failure; };  // failure: exact description, or "" for any
    // Types are not converted into each other: 1 is no boolean, true is no star count, "5" is no
    // time, and 7.5 is no packet number. The optional "before" may be absent or null, but a
    // malformed id or a number there is an error and is not treated as absent.
    const Case cases[] = {
        {R"({})", invalidKeys},
        {R"({"play":{},"pause":{}})", invalidKeys},
        {R"({"Play":{}})", invalidKeys},                       // letter case counts
        {R"({"play":null})", ""},
        {R"({"play":true})", ""},
        {R"({"pause":[]})", ""},
        {R"({"seek":{}})", ""},
        {R"({"seek":{"time":"5"}})", ""},
        {R"({"seek":{"time":null}})", ""},
        {R"({"tempo":{"bpm":null}})", ""},
        {R"({"track":{"forward":1}})", ""},
        {R"({"load":{"set":5}})", ""},
        {R"({"heard":{"packet":7.5}})", ""},
        {R"({"heard":{"packet":"7"}})", ""},
        {R"({"rate":{"track":"not-a-uuid","stars":1}})", ""},
        {R"({"rate":{"track":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})", ""},
        {R"({"rate":{"track":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","stars":true}})", ""},
        {R"({"move":{"before":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})", ""},
        {R"({"move":{"track":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","before":"x"}})", ""},
        {R"({"move":{"track":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","before":7}})", ""},
        {R"([{"play":{}}])", ""},
        {R"("play")", ""},
        {R"({"play":{}} trailing)", ""},
        {"", ""},
        {"{\"load\":{\"set\":\"\xFF\"}}", ""},                  // not UTF-8
    };
    for (const Case& c : cases) {
        const std::string failure = commandFailure(c.text);
        // Checked for every row, because rows with an empty description have no other check.
        EXPECT_NE(failure, "decoded") << c.text;
        if (!c.failure.empty()) {
            EXPECT_EQ(failure, c.failure) << c.text;
        }
    }
}
