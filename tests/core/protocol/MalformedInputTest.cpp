// Randomized malformed input for the message readers: every input either decodes or fails
// with a decoding error; nothing else escapes, nothing crashes, and whatever decodes writes
// back and reads again as the same value.
#include "feed/FeedMessage.h"
#include "engine/MIDIRoute.h"
#include "protocol/EngineEnvelope.h"
#include "protocol/EngineMessage.h"

#include "core/protocol/ProtocolSamples.h"

#include <gtest/gtest.h>

#include <random>
#include <typeinfo>

namespace {

const std::string idText = ProtocolSamples::playerIdText;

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

const std::vector<std::string> messageSeeds = {
    R"({"reply":{"id":12,"_1":{"outcome":{"done":{}},"state":{"set":"file:///s.ravelmint","main":{"id":")" + idText +
        R"(","isPlaying":true,"isSounding":true,"currentTime":95.25,"bpm":124,"pendingMove":3},"hostTime":512.5}}}})",
    R"({"reply":{"id":1,"_1":{"outcome":{"hello":{"build":"b","midiError":"m"}},"state":{"hostTime":3}}}})",
    R"({"reply":{"id":2,"_1":{"outcome":{"failed":{"_0":{"failed":{"_0":"t"}}}},"state":{"hostTime":3}}}})",
    R"({"state":{"_0":{"hostTime":512.52}}})",
    R"({"outputFailed":{"_0":")" + idText + R"(","_1":{"noMainPlayer":{}}}})",
};

const std::vector<std::string> feedSeeds = {
    R"({"hello":{"version":1}})",
    R"({"state":{"_0":{"isSounding":true,"currentTime":1.5,"hostTime":3,"levels":{"low":0.5,"mid":0.25,"high":0.125}}}})",
    R"({"show":{"_0":{"bpm":124,"totalBars":4,"tracks":[{"id":")" + idText +
        R"(","title":"t","key":"8A","startBar":0,"endBar":4,"bassBar":1,"sections":[{"phase":"intro","startBar":0,"endBar":2}],"kick":[0,1,0.5,0.25]}]}}})",
    R"({"show":{}})",
};

const std::vector<std::string> routeSeeds = {
    R"({"source":-1,"destination":2,"quantize":"half","controls":[{"source":-1,"channel":15,"kind":"pitchBend","number":0},{"transpose":-3}]})",
    R"({"source":1,"destination":2,"controls":[]})",
};

class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : random_(seed) {}

    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    // Byte-level damage: truncation, stray JSON punctuation, slices doubled or cut.
    std::string damageText(std::string text) {
        static const std::string alphabet = std::string("{}[]:,\"\\-.0123456789eEntrufl xX_") + '\0' + "\xff\xc3";
        switch (below(4)) {
        case 0: text.resize(below(text.size() + 1)); break;
        case 1:
            for (std::size_t i = 0, n = 1 + below(3); i < n && !text.empty(); ++i) text[below(text.size())] = alphabet[below(alphabet.size())];
            break;
        case 2: {
            const std::size_t at = below(text.size()), length = below(text.size() - at + 1);
            text.insert(at, text.substr(at, length));
            break;
        }
        default: {
            const std::size_t at = below(text.size());
            text.erase(at, below(text.size() - at + 1));
        }
        }
        return text;
    }

    // Structural damage: one value somewhere in the tree replaced, or one member dropped or
    // added, so the readers get well-formed JSON of the wrong shape.
    Json damageTree(Json tree) {
        std::vector<Json*> nodes;
        collect(tree, nodes);
        Json& target = *nodes[below(nodes.size())];
        const int action = static_cast<int>(below(3));
        if (action == 0 && target.is_object() && !target.empty()) {
            auto it = target.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(below(target.size())));
            target.erase(it.key());
        } else if (action == 1 && target.is_object()) {
            static const char* names[] = {"hello", "quit", "_0", "_1", "id", "state", "show", "done", "failed", "controls", "x"};
            target[names[below(std::size(names))]] = oddValue();
        } else {
            target = oddValue();
        }
        return tree;
    }

private:
    static void collect(Json& node, std::vector<Json*>& nodes) {
        nodes.push_back(&node);
        if (node.is_structured())
            for (Json& child : node) collect(child, nodes);
    }

    Json oddValue() {
        switch (below(16)) {
        case 0: return nullptr;
        case 1: return true;
        case 2: return 1.5;
        case 3: return -1;
        case 4: return 2147483648LL;
        case 5: return std::numeric_limits<std::uint64_t>::max();
        case 6: return -1e300;
        case 7: return "x";
        case 8: return idText;
        case 9: return Json::array();
        case 10: return Json::object();
        case 11: return Json::parse(R"({"hello":{}})");
        case 12: return Json::parse(R"([{"source":1,"channel":0,"kind":"note","number":1}])");
        case 13: return std::numeric_limits<double>::infinity();
        case 14: return "file:///x";
        default: return 0;
        }
    }

    std::mt19937 random_;
};

template <typename T>
void expectRoundTrip(const T& value) {
    const std::string text = JsonCoding::write(Json(value));
    const T again = JsonCoding::parse(text).get<T>();
    EXPECT_EQ(JsonCoding::write(Json(again)), text);
    if constexpr (std::equality_comparable<T>) {
        EXPECT_EQ(again, value) << text;
    }
}

// Feeds `count` damaged variants of the seeds to the reader of T.
template <typename T>
void survive(const std::vector<std::string>& seeds, int count, std::uint32_t seed) {
    Mutator mutator(seed);
    int decoded = 0;
    for (int i = 0; i < count; ++i) {
        const std::string& original = seeds[mutator.below(seeds.size())];
        const bool textual = i % 2 == 0;
        std::string text;
        try {
            text = textual ? mutator.damageText(original) : JsonCoding::write(mutator.damageTree(Json::parse(original)));
        } catch (const JsonCoding::Failure&) {
            continue;  // a tree holding an infinity cannot be written at all
        }
        try {
            const T value = JsonCoding::decodeAs<T>(JsonCoding::parse(text), "message");
            ++decoded;
            expectRoundTrip(value);
        } catch (const JsonCoding::Failure&) {
        } catch (const std::exception& e) {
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
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    EXPECT_THROW(JsonCoding::decodeAs<EngineEnvelope>(JsonCoding::parse(deep), "message"), JsonCoding::Failure);
    const std::string nested = R"({"id":1,"request":{"hello":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}";
    EXPECT_THROW(JsonCoding::decodeAs<EngineEnvelope>(JsonCoding::parse(nested), "message"), JsonCoding::Failure);
}
