/*
 * Pins down the JSON form of the envelopes that carry an id and a request to the engine, including
 * requests that wrap a command for one player. Small builders assemble envelopes from a bare
 * request or command, and matching helpers turn text into an envelope, a request or a command, so
 * a test can enter at the level it cares about. Tables then check exact texts in both directions,
 * the rule that an object names one case, tolerated spellings and refused inputs. The last part
 * does the same for a whole set layout, whose sample value and sample text must be changed
 * together.
 */
#include "feed/BodyJson.h"
#include "protocol/EngineEnvelope.h"

#include "core/protocol/ProtocolSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ProtocolSamples::failureOf;
using ProtocolSamples::playerIdText;
const Uuid playerId = *Uuid::parse(playerIdText);

using R = EngineRequest;
using C = PlayerCommand;

// The inner braces wrap the alternative in an EngineRequest. Passing by value and moving lets
// larger payloads, such as a show, go in without a further copy.
template <typename Request>
EngineEnvelope envelope(std::int64_t id, Request r) {
    return {id, {std::move(r)}};
}
// Adds the layers around a bare command: PlayerCommand, then the player request addressed to
// playerId, then the envelope. Tests that compare against JSON therefore expect that same id under
// "_0".
template <typename Command>
EngineEnvelope command(std::int64_t id, Command c) {
    EngineEnvelope e;
    e.id = id;
    e.request.value = R::Player{playerId, PlayerCommand{c}};
    return e;
}

std::string write(const EngineEnvelope& e) { return JsonCoding::write(Json(e)); }
EngineEnvelope readEnvelope(const std::string& text) { return JsonCoding::parse(text).get<EngineEnvelope>(); }
// Reads a request without its envelope, which keeps the refusal tables free of ids. A text that
// fails here fails because of the request itself.
EngineRequest readRequest(const std::string& text) { return JsonCoding::parse(text).get<EngineRequest>(); }
PlayerCommand readCommand(const std::string& text) { return JsonCoding::parse(text).get<PlayerCommand>(); }

// The two nullopt arguments must leave no trace in the expected text, which goes from "title"
// straight to "key" and then to "startBar".
ShowTimeline smallShow() {
    return ShowTimeline(120, 2, {ShowTrack(playerId, "A", std::nullopt, "8A", std::nullopt, 0, 2, 0, {}, {1, 0.5f})});
}

MIDIRoute smallRoute() {
    MIDIRoute route{.source = -7, .destination = 9, .quantize = std::nullopt, .controls = {}};
    // The map key is a struct, which cannot be a JSON object key, so controls are written as one
    // flat array with the key object followed by its value object. The route's own quantize stays
    // absent, while the one inside the control value is written.
    route.controls[{.source = -7, .channel = 0, .kind = MIDIControlKind::note, .number = 36}] = {MIDIQuantize::eighth, 12};
    return route;
}

}  // namespace

TEST(EngineRequest, WritesEveryRequestExactly) {
    const std::string u = playerIdText;
    const auto set = *FileUrl::parse("file:///home/dj/Sets/Friday%20Night.ravelmint");
    struct Case { EngineEnvelope envelope; std::string text; };
    // Floats are written with the shortest digits that identify them as floats: 0.8f becomes 0.8,
    // not the longer decimal its double value would give. In update and showUpdate, the inner edit
    // is flattened into "change", so from, removed and shift stand beside bpm. File URLs keep
    // their percent escapes.
    const Case cases[] = {
        {envelope(1, R::Hello{}), R"({"id":1,"request":{"hello":{}}})"},
        {envelope(2, R::CreateMain{set}), R"({"id":2,"request":{"createMain":{"set":"file:///home/dj/Sets/Friday%20Night.ravelmint"}}})"},
        {envelope(3, R::CreateMonitor{}), R"({"id":3,"request":{"createMonitor":{}}})"},
        {envelope(4, R::DropMonitor{}), R"({"id":4,"request":{"dropMonitor":{}}})"},
        {envelope(5, R::Reset{}), R"({"id":5,"request":{"reset":{}}})"},
        {envelope(6, R::Quit{}), R"({"id":6,"request":{"quit":{}}})"},
        {envelope(7, R::Show{std::nullopt}), R"({"id":7,"request":{"show":{}}})"},
        {envelope(8, R::Show{smallShow()}),
         R"({"id":8,"request":{"show":{"_0":{"bpm":120,"totalBars":2,"tracks":[{"id":")" + u +
             R"(","title":"A","key":"8A","startBar":0,"endBar":2,"bassBar":0,"sections":[],"kick":[1,0.5]}]}}}})"},
        {envelope(9, R::Sync{-123456, "alsa_output.usb-1", 2, 0.015}),
         R"({"id":9,"request":{"sync":{"clockDestination":-123456,"pulseDevice":"alsa_output.usb-1","pulseChannel":2,"offset":0.015}}})"},
        {envelope(10, R::Sync{std::nullopt, std::nullopt, 0, 0}), R"({"id":10,"request":{"sync":{"pulseChannel":0,"offset":0}}})"},
        {envelope(11, R::Forward{{smallRoute()}, 0.25}),
         R"({"id":11,"request":{"forward":{"_0":[{"source":-7,"destination":9,"controls":[{"source":-7,"channel":0,"kind":"note","number":36},{"quantize":"eighth","transpose":12}]}],"tolerance":0.25}}})"},
        {command(12, C::PlayFrom{96}), R"({"id":12,"request":{"player":{"_0":")" + u + R"(","_1":{"playFrom":{"_0":96}}}}})"},
        {command(13, C::SetLevels{0.8f, 0.5f}),
         R"({"id":13,"request":{"player":{"_0":")" + u + R"(","_1":{"setLevels":{"own":0.8,"reference":0.5}}}}})"},
        {command(14, C::Seek{12.5}), R"({"id":14,"request":{"player":{"_0":")" + u + R"(","_1":{"seek":{"_0":12.5}}}}})"},
        {command(15, C::Play{}), R"({"id":15,"request":{"player":{"_0":")" + u + R"(","_1":{"play":{}}}}})"},
        {command(16, C::Pause{}), R"({"id":16,"request":{"player":{"_0":")" + u + R"(","_1":{"pause":{}}}}})"},
        {command(17, C::MoveTo{30.5}), R"({"id":17,"request":{"player":{"_0":")" + u + R"(","_1":{"moveTo":{"_0":30.5}}}}})"},
        {command(18, C::MoveByBars{-4}), R"({"id":18,"request":{"player":{"_0":")" + u + R"(","_1":{"moveByBars":{"_0":-4}}}}})"},
        {command(19, C::CancelMove{}), R"({"id":19,"request":{"player":{"_0":")" + u + R"(","_1":{"cancelMove":{}}}}})"},
        {command(20, C::SetCompressorAmount{0.35f}),
         R"({"id":20,"request":{"player":{"_0":")" + u + R"(","_1":{"setCompressorAmount":{"_0":0.35}}}}})"},
        {command(21, C::SetAntiPumping{true}), R"({"id":21,"request":{"player":{"_0":")" + u + R"(","_1":{"setAntiPumping":{"_0":true}}}}})"},
        {command(22, C::SetOutput{"alsa_output.pci-0000", 2}),
         R"({"id":22,"request":{"player":{"_0":")" + u + R"(","_1":{"setOutput":{"device":"alsa_output.pci-0000","firstChannel":2}}}}})"},
        {command(23, C::SetOutput{std::nullopt, 0}), R"({"id":23,"request":{"player":{"_0":")" + u + R"(","_1":{"setOutput":{"firstChannel":0}}}}})"},
        {envelope(-9, R::Hello{}), R"({"id":-9,"request":{"hello":{}}})"},
        {command(24, C::Update{3, SetLayoutChange{126, {2, 1, {}, -4}}}),
         R"({"id":24,"request":{"player":{"_0":")" + u +
             R"(","_1":{"update":{"base":3,"change":{"bpm":126,"from":2,"removed":1,"entries":[],"shift":-4}}}}}})"},
        {envelope(25, R::ShowUpdate{0, ShowChange{120, 2, {0, 1, smallShow().tracks, 0}}}),
         R"({"id":25,"request":{"showUpdate":{"base":0,"change":{"bpm":120,"totalBars":2,"from":0,"removed":1,"tracks":[{"id":")" +
             u + R"(","title":"A","key":"8A","startBar":0,"endBar":2,"bassBar":0,"sections":[],"kick":[1,0.5]}],"shift":0}}}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write(c.envelope), c.text);
        // Reading is compared as a value here, so a float such as 0.35f has to survive the trip
        // through text exactly.
        EXPECT_EQ(readEnvelope(c.text), c.envelope) << c.text;
    }
}

TEST(EngineRequest, EnumerationsNameExactlyOneCase) {
    const std::string one(BodyJson::invalidNumberOfKeys);
    // The outcome is either the word "read", which failureOf gives when decoding succeeds, or the
    // message of the failure.
    struct Case { std::string text; std::string outcome; };
    // Unknown keys are ignored both beside the case name and inside its payload. Case names are
    // case-sensitive, so "Hello" counts as no known key at all and fails like an empty object.
    const Case cases[] = {
        {R"({"hello":{}})", "read"},
        {R"({"hello":{"x":1}})", "read"},
        {R"({"hello":{},"note":"x"})", "read"},
        {R"({})", one},
        {R"({"Hello":{}})", one},
        {R"({"hello":{},"quit":{}})", one},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf<EngineRequest>(c.text), c.outcome) << c.text;
    EXPECT_EQ(readRequest(R"({"hello":{},"note":"x"})"), EngineRequest{R::Hello{}});
    EXPECT_EQ(failureOf<PlayerCommand>(R"({"play":{},"pause":{}})"), one);
    // The rule also holds below the top level, and the message comes out unchanged from a request
    // inside an envelope or a command inside a player request.
    EXPECT_EQ(failureOf<EngineEnvelope>(R"({"id":1,"request":{"hello":{},"quit":{}}})"), one);
    EXPECT_EQ(failureOf<EngineEnvelope>(R"({"id":1,"request":{"player":{"_0":")" + std::string(playerIdText) + R"(","_1":{}}}})"), one);
}

TEST(EngineRequest, ReadsPayloadsUnderTheBodyRules) {
    EXPECT_EQ(readRequest(R"({"show":{}})"), EngineRequest{R::Show{std::nullopt}});
    // A null payload for the optional show means the same as no payload: a request with no show.
    EXPECT_EQ(readRequest(R"({"show":{"_0":null}})"), EngineRequest{R::Show{std::nullopt}});
    EXPECT_EQ(readCommand(R"({"seek":{"_0":-3}})"), PlayerCommand{C::Seek{-3}});
    EXPECT_EQ(readCommand(R"({"moveByBars":{"_0":-4}})"), PlayerCommand{C::MoveByBars{-4}});
    // A whole number written with a fraction part still reads as an integer: 8.0 gives 8, while
    // 1.5 is refused further down.
    EXPECT_EQ(readCommand(R"({"moveByBars":{"_0":8.0}})"), PlayerCommand{C::MoveByBars{8}});
    // The parentheses are needed because the preprocessor does not treat braces as grouping; the
    // comma inside SetOutput would otherwise split the macro argument.
    EXPECT_EQ(readCommand(R"({"setOutput":{"firstChannel":2}})"), (PlayerCommand{C::SetOutput{std::nullopt, 2}}));
    EXPECT_EQ(readCommand(R"({"setOutput":{"firstChannel":2,"device":null}})"), (PlayerCommand{C::SetOutput{std::nullopt, 2}}));
    EXPECT_EQ(readRequest(R"({"sync":{"pulseChannel":0,"offset":0}})"), (EngineRequest{R::Sync{std::nullopt, std::nullopt, 0, 0}}));
    // The smallest and largest 32-bit values must both be accepted; the refused list below holds
    // the neighbours one step outside.
    EXPECT_EQ(readRequest(R"({"sync":{"clockDestination":-2147483648,"pulseChannel":0,"offset":0}})"),
              (EngineRequest{R::Sync{std::numeric_limits<std::int32_t>::min(), std::nullopt, 0, 0}}));
    EXPECT_EQ(readRequest(R"({"sync":{"clockDestination":2147483647,"pulseChannel":0,"offset":-0.5}})"),
              (EngineRequest{R::Sync{std::numeric_limits<std::int32_t>::max(), std::nullopt, 0, -0.5}}));
    EXPECT_EQ(readRequest(R"({"forward":{"_0":[],"tolerance":0.25}})"), (EngineRequest{R::Forward{{}, 0.25}}));
    // Members are matched by name, not position, so own is 0 although reference comes first in the
    // text.
    EXPECT_EQ(readCommand(R"({"setLevels":{"reference":1,"own":0}})"), (PlayerCommand{C::SetLevels{0, 1}}));

    // A case without members still needs an object as payload. The first player id is one digit
    // short, and the https address is a valid URL but not a file URL. An optional member may be
    // absent or null, but a present value of the wrong type, such as pulseDevice 5, is refused and
    // not treated as absent.
    const std::string refused[] = {
        R"({"hello":null})",
        R"({"hello":[]})",
        R"({"hello":"x"})",
        R"({"createMain":{}})",
        R"({"createMain":{"set":"not a url"}})",
        R"({"createMain":{"set":"https://example.com/set"}})",
        R"({"player":{"_0":"E621E1F8-C36C-495A-93FC-0C247A3E6E5","_1":{"play":{}}}})",
        R"({"player":{"_1":{"play":{}}}})",
        R"({"player":{"_0":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})",
        R"({"sync":{"clockDestination":2147483648,"pulseChannel":0,"offset":0}})",
        R"({"sync":{"clockDestination":-2147483649,"pulseChannel":0,"offset":0}})",
        R"({"sync":{"offset":0}})",
        R"({"sync":{"pulseChannel":0}})",
        R"({"sync":{"pulseChannel":0,"offset":"0"}})",
        R"({"sync":{"pulseChannel":0,"offset":0,"pulseDevice":5}})",
        R"({"forward":{"_0":[]}})",
        R"({"forward":{"_0":{},"tolerance":0.25}})",
        R"({"show":{"_0":{"bpm":120}}})",
    };
    for (const std::string& text : refused) EXPECT_THROW(readRequest(text), JsonCoding::Failure) << text;

    // Required members accept neither absence nor null, and nothing is converted between strings,
    // booleans and numbers. 1e39 fits a double but exceeds the float maximum of about 3.4e38, so
    // it is refused instead of becoming infinity.
    const std::string refusedCommands[] = {
        R"({"seek":{}})",
        R"({"seek":{"_0":null}})",
        R"({"seek":{"_0":"1"}})",
        R"({"moveByBars":{"_0":1.5}})",
        R"({"moveByBars":{"_0":9223372036854775808}})",
        R"({"setAntiPumping":{"_0":1}})",
        R"({"setLevels":{"own":1}})",
        R"({"setLevels":{"own":true,"reference":1}})",
        R"({"setCompressorAmount":{"_0":1e39}})",
        R"({"setOutput":{"device":"x"}})",
        R"({"setOutput":{"firstChannel":-1.25}})",
    };
    for (const std::string& text : refusedCommands) EXPECT_THROW(readCommand(text), JsonCoding::Failure) << text;
}

TEST(EngineEnvelope, IdsAndPlayerIds) {
    // The id is a raw JSON fragment pasted in without quotes, which is why the string case carries
    // its own. A missing value means that reading must throw.
    struct Case { std::string id; std::optional<std::int64_t> value; };
    // Both ends of the 64-bit range must come through exactly. A detour through double would round
    // 9223372036854775807 up to 9223372036854775808, which is the first value to be refused.
    const Case cases[] = {
        {"0", 0},
        {"-1", -1},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"12.0", 12},
        {"9223372036854775808", std::nullopt},
        {"1.5", std::nullopt},
        {"\"12\"", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string text = R"({"id":)" + c.id + R"(,"request":{"hello":{}}})";
        if (c.value)
            EXPECT_EQ(readEnvelope(text).id, *c.value) << text;
        else
            EXPECT_THROW(readEnvelope(text), JsonCoding::Failure) << text;
    }
    EXPECT_THROW(readEnvelope(R"({"request":{"hello":{}}})"), JsonCoding::Failure);
    EXPECT_THROW(readEnvelope(R"({"id":1})"), JsonCoding::Failure);

    // Both objects have their members in reverse order and the id is in lower case. It must equal
    // the ordinary envelope, and writing it gives the fixed order and upper-case id again.
    const EngineEnvelope lower = readEnvelope(R"({"request":{"player":{"_1":{"play":{}},"_0":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}},"id":3})");
    EXPECT_EQ(lower, command(3, C::Play{}));
    EXPECT_EQ(write(lower), R"({"id":3,"request":{"player":{"_0":")" + std::string(playerIdText) + R"(","_1":{"play":{}}}}})");
}

TEST(EngineEnvelope, NonFiniteNumbersCannotBeWritten) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // The bad numbers sit at different depths and in different types: double payloads of commands,
    // a float beside a valid one, and members of plain requests. Each must stop the write, since
    // JSON cannot express them.
    const EngineEnvelope cases[] = {
        command(1, C::Seek{nan}),
        command(2, C::PlayFrom{inf}),
        command(3, C::SetLevels{1, std::numeric_limits<float>::quiet_NaN()}),
        envelope(4, R::Sync{std::nullopt, std::nullopt, 0, nan}),
        envelope(5, R::Forward{{}, -inf}),
    };
    for (const EngineEnvelope& e : cases) EXPECT_THROW(write(e), JsonCoding::Failure) << e.id;
}

TEST(EngineEnvelope, EqualityFollowsPayloads) {
    EXPECT_EQ(command(1, C::MoveTo{3}), command(1, C::MoveTo{3}));
    EXPECT_NE(command(1, C::MoveTo{3}), command(2, C::MoveTo{3}));
    // The same number in another command is a different command, so the alternative counts as well
    // as its payload.
    EXPECT_NE(command(1, C::MoveTo{3}), command(1, C::Seek{3}));
    EXPECT_NE(command(1, C::Seek{std::nan("")}), command(1, C::Seek{std::nan("")}));  // a NaN equals nothing
    EXPECT_EQ(envelope(1, R::Quit{}), envelope(1, R::Quit{}));
    EXPECT_NE(envelope(1, R::Forward{{smallRoute()}, 0.25}), envelope(1, R::Forward{{}, 0.25}));
}

namespace {

// The entries complement each other: the first has a grid but no swap bars, the second has bass
// and high swap bars but no grid. Members not set here rely on their defaults, which the expected
// text shows as 0 or an empty list. The start bar fits the other numbers: 64 - (-1) = 65 bars,
// less the overlap of 16, gives 49.
SetLayout twoEntryLayout() {
    PlacedEntry first;
    first.id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    first.file = *FileUrl::parse("file:///music/One%20More.mp3");
    first.cueInBar = -1;
    first.cueOutBar = 64;
    first.barCount = 66;
    first.grid = BeatGrid{124, 0.25, 1, 0.875};
    PlacedEntry second;
    second.id = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    second.file = *FileUrl::parse("file:///music/b.flac");
    second.startBar = 49;
    second.cueOutBar = 96;
    second.overlapBars = 16;
    second.bassSwapBar = 8;
    second.highSwapBar = 12;
    second.unswappedBands = {SwapBand::mid};
    second.fadeInBars = 4;
    second.fadeOutBars = 8;
    second.barCount = 100;
    return SetLayout{124.5, {first, second}};
}

// Must match twoEntryLayout() member for member and in this order, as it is compared with written
// output. midSwapBar appears in neither entry because it is never set.
const std::string twoEntryLayoutText =
    R"({"bpm":124.5,"entries":[)"
    R"({"id":"11111111-2222-4333-8444-555555555555","file":"file:///music/One%20More.mp3","startBar":0,"cueInBar":-1,)"
    R"("cueOutBar":64,"overlapBars":0,"unswappedBands":[],"fadeInBars":0,"fadeOutBars":0,"barCount":66,)"
    R"("grid":{"bpm":124,"firstDownbeat":0.25,"phraseOffsetBars":1,"confidence":0.875}},)"
    R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","file":"file:///music/b.flac","startBar":49,"cueInBar":0,)"
    R"("cueOutBar":96,"overlapBars":16,"bassSwapBar":8,"highSwapBar":12,"unswappedBands":["mid"],"fadeInBars":4,)"
    R"("fadeOutBars":8,"barCount":100}]})";

}  // namespace

TEST(PlayerCommand, LoadCarriesTheSetLayout) {
    const EngineEnvelope load = command(30, C::Load{twoEntryLayout()});
    // The five closing braces end load, the command object, player, request and the envelope, in
    // that order.
    const std::string text = R"({"id":30,"request":{"player":{"_0":")" + std::string(playerIdText) + R"(","_1":{"load":{"_0":)" +
                             twoEntryLayoutText + "}}}}}";
    EXPECT_EQ(write(load), text);
    EXPECT_EQ(readEnvelope(text), load);

    // Optional members read as absent when missing or null; unswappedBands is required.
    SetLayout bare = twoEntryLayout();
    bare.entries[0].grid.reset();
    // Entries come before bpm and an unknown "note" is added, so member order and extra keys are
    // covered along with the nulls.
    const std::string withNulls = R"({"load":{"_0":{"entries":[{"grid":null,"bassSwapBar":null,"midSwapBar":null,)"
                                  R"("highSwapBar":null,"id":"11111111-2222-4333-8444-555555555555","file":"file:///music/One%20More.mp3",)"
                                  R"("startBar":0,"cueInBar":-1,"cueOutBar":64,"overlapBars":0,"unswappedBands":[],"fadeInBars":0,)"
                                  R"("fadeOutBars":0,"barCount":66}],"bpm":124.5,"note":"x"}}})";
    EXPECT_EQ(readCommand(withNulls), (PlayerCommand{C::Load{SetLayout{124.5, {bare.entries[0]}}}}));

    // In order: no layout, no entries, no bpm, an entry without unswappedBands, a fractional
    // startBar, and a band name that is not recognised. One bad entry is enough to refuse the
    // whole command.
    const std::string refused[] = {
        R"({"load":{}})",
        R"({"load":{"_0":{"bpm":124}}})",
        R"({"load":{"_0":{"entries":[]}}})",
        R"({"load":{"_0":{"bpm":124,"entries":[{"id":"11111111-2222-4333-8444-555555555555","file":"file:///a.mp3","startBar":0,"cueInBar":0,"cueOutBar":4,"overlapBars":0,"fadeInBars":0,"fadeOutBars":0,"barCount":4}]}}})",
        R"({"load":{"_0":{"bpm":124,"entries":[{"id":"11111111-2222-4333-8444-555555555555","file":"file:///a.mp3","startBar":1.5,"cueInBar":0,"cueOutBar":4,"overlapBars":0,"unswappedBands":[],"fadeInBars":0,"fadeOutBars":0,"barCount":4}]}}})",
        R"({"load":{"_0":{"bpm":124,"entries":[{"id":"11111111-2222-4333-8444-555555555555","file":"file:///a.mp3","startBar":0,"cueInBar":0,"cueOutBar":4,"overlapBars":0,"unswappedBands":["Low"],"fadeInBars":0,"fadeOutBars":0,"barCount":4}]}}})",
    };
    for (const std::string& t : refused) EXPECT_THROW(readCommand(t), JsonCoding::Failure) << t;
}

TEST(PlayerCommand, LoadsAreEqualOnlyWithEqualTempoAndEntriesInOrder) {
    const SetLayout layout = twoEntryLayout();
    SetLayout swapped = layout;
    // The same two entries in the other order make a different layout, so equality must not treat
    // entries as an unordered collection.
    std::swap(swapped.entries[0], swapped.entries[1]);
    SetLayout faster = layout;
    faster.bpm = 125;
    SetLayout moved = layout;
    // Changes a single member in the last entry, from 8 to 4, so a comparison that stopped at the
    // tempo, the entry count or the first entry would be caught.
    moved.entries[1].fadeOutBars = 4;
    const PlayerCommand load{C::Load{layout}};
    // The layout is built afresh here, so equality has to come from the contents and not from
    // sharing one object.
    EXPECT_EQ(load, (PlayerCommand{C::Load{twoEntryLayout()}}));
    EXPECT_NE(load, (PlayerCommand{C::Load{swapped}}));
    EXPECT_NE(load, (PlayerCommand{C::Load{faster}}));
    EXPECT_NE(load, (PlayerCommand{C::Load{moved}}));
}
