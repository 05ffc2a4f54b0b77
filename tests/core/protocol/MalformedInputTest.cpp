// Randomized malformed input for the message readers: every input either decodes or fails
// with a decoding error; nothing else escapes, nothing crashes, and whatever decodes writes
// back and reads again as the same value.
#include "feed/FeedMessage.h"
#include "engine/MIDIRoute.h"
#include "protocol/EngineEnvelope.h"
#include "protocol/EngineMessage.h"

#include "core/protocol/ProtocolSamples.h"
#include "fixtures/JsonMutator.h"

#include <gtest/gtest.h>

#include <random>
#include <typeinfo>

namespace {

// A std::string rather than the const char* it comes from, because the seed lists join it to
// string literals with +, which two character pointers do not allow. It must stay above those
// lists, since objects in one source file are initialized in order of definition.
const std::string idText = ProtocolSamples::playerIdText;

// Undamaged requests that the mutator starts from. They differ in depth on purpose, from an empty
// hello to a load with a nested entry and grid, so damage can land at many levels.
const std::vector<std::string> envelopeSeeds = {
    R"({"id":1,"request":{"hello":{}}})",
    R"({"id":2,"request":{"createMain":{"set":"file:///home/dj/a%20b.ravelmint"}}})",
    R"({"id":3,"request":{"player":{"_0":")" + idText + R"(","_1":{"setLevels":{"own":0.8,"reference":0.5}}}}})",
    R"({"id":4,"request":{"player":{"_0":")" + idText + R"(","_1":{"setOutput":{"device":"d","firstChannel":2}}}}})",
    R"({"id":5,"request":{"player":{"_0":")" + idText + R"(","_1":{"moveByBars":{"_0":-4}}}}})",
    R"({"id":6,"request":{"sync":{"clockDestination":-5,"pulseDevice":"p","pulseChannel":0,"offset":0.01}}})",
    R"({"id":7,"request":{"forward":{"_0":[{"source":1,"destination":2,"quantize":"quarter","controls":[{"source":1,"channel":0,"kind":"note","number":36},{"quantize":"eighth","transpose":12}]}],"tolerance":0.25}}})",
    R"({"id":9,"request":{"player":{"_0":")" + idText + R"(","_1":{"load":{"_0":{"bpm":124,"entries":[{"id":")" + idText +
        R"(","file":"file:///a.mp3","startBar":0,"cueInBar":-1,"cueOutBar":64,"overlapBars":0,"bassSwapBar":8,"unswappedBands":["mid"],"fadeInBars":0,"fadeOutBars":0,"barCount":66,"grid":{"bpm":124,"firstDownbeat":0.25,"phraseOffsetBars":1,"confidence":0.875}}]}}}}}})",
    R"({"id":8,"request":{"show":{"_0":{"bpm":124,"totalBars":4,"tracks":[{"id":")" + idText +
        R"(","title":"t","energy":5,"startBar":0,"endBar":4,"bassBar":1,"sections":[{"phase":"drop","startBar":0,"endBar":4}],"kick":[0,1,0.5,0.25]}]}}}})",
};

// The first seed fills in the state with a set and a main player, while the next three carry
// hostTime alone, so both the full and the sparse form get damaged.
const std::vector<std::string> messageSeeds = {
    R"({"reply":{"id":12,"_1":{"outcome":{"done":{}},"state":{"set":"file:///s.ravelmint","main":{"id":")" + idText +
        R"(","isPlaying":true,"isSounding":true,"currentTime":95.25,"bpm":124,"pendingMove":3},"hostTime":512.5}}}})",
    R"({"reply":{"id":1,"_1":{"outcome":{"hello":{"build":"b","midiError":"m"}},"state":{"hostTime":3}}}})",
    R"({"reply":{"id":2,"_1":{"outcome":{"failed":{"_0":{"failed":{"_0":"t"}}}},"state":{"hostTime":3}}}})",
    R"({"state":{"_0":{"hostTime":512.52}}})",
    R"({"outputFailed":{"_0":")" + idText + R"(","_1":{"noMainPlayer":{}}}})",
};

// The last seed names a show without giving it a payload, unlike the show above it.
const std::vector<std::string> feedSeeds = {
    R"({"hello":{"version":1}})",
    R"({"state":{"_0":{"isSounding":true,"currentTime":1.5,"hostTime":3,"levels":{"low":0.5,"mid":0.25,"high":0.125}}}})",
    R"({"show":{"_0":{"bpm":124,"totalBars":4,"tracks":[{"id":")" + idText +
        R"(","title":"t","key":"8A","startBar":0,"endBar":4,"bassBar":1,"sections":[{"phase":"intro","startBar":0,"endBar":2}],"kick":[0,1,0.5,0.25]}]}}})",
    R"({"show":{}})",
};

// The second seed leaves out quantize and has no controls. The first mixes a control that has a
// source with one that only transposes.
const std::vector<std::string> routeSeeds = {
    R"({"source":-1,"destination":2,"quantize":"half","controls":[{"source":-1,"channel":15,"kind":"pitchBend","number":0},{"transpose":-3}]})",
    R"({"source":1,"destination":2,"controls":[]})",
};

// All four suites share this stock of keys and replacement values, so a key from one message kind,
// such as "failed", is also offered while damaging another. "x" is a key that none of the seeds
// use.
JsonMutator protocolMutator(std::uint32_t seed) {
    return JsonMutator(seed, {"hello", "quit", "_0", "_1", "id", "state", "show", "done", "failed", "controls", "x"},
                       {idText, JsonCoding::parse(R"({"hello":{}})"), JsonCoding::parse(R"([{"source":1,"channel":0,"kind":"note","number":1}])"),
                        "file:///x"});
}

// Compares written text first, which works for a T that has no equality operator.
template <typename T>
void expectRoundTrip(const T& value) {
    const std::string text = JsonCoding::write(Json(value));
    const T again = JsonCoding::parse(text).get<T>();
    EXPECT_EQ(JsonCoding::write(Json(again)), text);
    // The branch must be if constexpr: for a T without ==, a plain if would still compile the
    // comparison and break the build.
    if constexpr (std::equality_comparable<T>) {
        EXPECT_EQ(again, value) << text;
    }
}

// Feeds `count` damaged variants of the seeds to the reader of T.
template <typename T>
void survive(const std::vector<std::string>& seeds, int count, std::uint32_t seed) {
    // One mutator serves the whole run, so its state carries over from one input to the next. The
    // fixed seed is what tells the suites apart.
    JsonMutator mutator = protocolMutator(seed);
    int decoded = 0;
    for (int i = 0; i < count; ++i) {
        const std::string& original = seeds[mutator.below(seeds.size())];
        const std::optional<std::string> damaged = mutator.damaged(original, i);
        // A variant may be missing, so count is an upper limit on the inputs read, not their exact
        // number.
        if (!damaged) continue;
        const std::string& text = *damaged;
        // Parsing and decoding share the try because either may refuse the text. The Failure
        // handler stands first so that an expected refusal does not end up in the general one.
        try {
            const T value = JsonCoding::decodeAs<T>(JsonCoding::parse(text), "message");
            ++decoded;
            expectRoundTrip(value);
        } catch (const JsonCoding::Failure&) {
        } catch (const std::exception& e) {
            // ADD_FAILURE does not stop the test, so the remaining variants still run. The
            // exception is caught by reference, so typeid gives its real type.
            ADD_FAILURE() << typeid(e).name() << ": " << e.what() << "\n  input: " << text;
        }
    }
    EXPECT_GT(decoded, 0);  // the damage leaves some inputs readable, so both paths are exercised
}

}  // namespace

TEST(MalformedInput, EngineEnvelopes) { survive<EngineEnvelope>(envelopeSeeds, 4000, 1); }
TEST(MalformedInput, EngineMessages) { survive<EngineMessage>(messageSeeds, 3000, 2); }
TEST(MalformedInput, FeedMessages) { survive<FeedMessage>(feedSeeds, 3000, 3); }
TEST(MalformedInput, MIDIRoutes) { survive<MIDIRoute>(routeSeeds, 2000, 4); }

TEST(MalformedInput, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // The brackets balance, so the text is well-formed JSON and the refusal has to come from its
    // depth or shape. Handling each of the 200,000 levels with a nested call could use up the
    // stack before anything was thrown.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    EXPECT_THROW(JsonCoding::decodeAs<EngineEnvelope>(JsonCoding::parse(deep), "message"), JsonCoding::Failure);
    // Here the deep part sits inside an otherwise ordinary envelope, as the payload of hello.
    const std::string nested = R"({"id":1,"request":{"hello":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}";
    EXPECT_THROW(JsonCoding::decodeAs<EngineEnvelope>(JsonCoding::parse(nested), "message"), JsonCoding::Failure);
}
