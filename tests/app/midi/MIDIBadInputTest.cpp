#include "MIDIPrint.h"
#include "StoredRecords.h"

#include "app/midi/MIDIAction.h"
#include "app/midi/MIDIBinding.h"
#include "app/midi/MIDIForwarding.h"
#include "app/visuals/VisualsSlot.h"
#include "fixtures/JsonMutator.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Valid stored values of every record the mappings keep, the damage starts from.
const std::vector<std::string> slotSeeds = {
    R"({"intensity":{}})",
    R"({"knob":{"_0":"look","_1":4}})",
    R"({"knob":{"_0":"form","_1":10}})",
    R"({"motion":{"_0":3}})",
};

const std::vector<std::string> actionSeeds = {
    R"({"tempoUp":{}})",
    R"({"backToSets":{}})",
    R"({"playback":{"_0":"playPause"}})",
    R"({"playback":{"_0":"followPlayhead"}})",
    R"({"swap":{"_0":"low"}})",
    R"({"visuals":{"_0":{"knob":{"_0":"space","_1":3}}}})",
    R"({"visuals":{"_0":{"motion":{"_0":2}}}})",
    R"({"visuals":{"_0":{"intensity":{}}}})",
};

const std::vector<std::string> bindingSeeds = {
    R"([{"control":{"source":-5,"channel":2,"kind":"note","number":60},"device":"Pads","action":{"playback":{"_0":"playPause"}},)"
    R"("mode":"button","quantize":"thirtySecond","transpose":-12},)"
    R"({"control":{"source":7,"channel":0,"kind":"controlChange","number":1},"device":"Disconnected Device",)"
    R"("action":{"visuals":{"_0":{"knob":{"_0":"look","_1":2}}}},"mode":"relativeSigned","quantize":"off"}])",
    R"([{"control":{"source":1,"channel":15,"kind":"pitchBend","number":0},"device":"Wheel","mode":"absolute"}])",
    R"([{"control":{"source":2147483647,"channel":9,"kind":"controlChange","number":127},"device":"Mixer",)"
    R"("action":{"swap":{"_0":"high"}},"mode":"relativeOffset","transpose":0}])",
};

const std::vector<std::string> forwardingSeeds = {
    R"([])",
    R"([5,{"destination":9,"quantize":"quarter"}])",
    R"([-7,{"destination":2147483647},5,{"destination":-2147483648,"quantize":"sixteenthTriplet"}])",
};

JsonMutator midiMutator(std::uint32_t seed) {
    return JsonMutator(seed,
                       {"intensity", "knob", "motion", "_0", "_1", "tempoUp", "playback", "swap", "visuals", "control",
                        "device", "action", "mode", "quantize", "transpose", "source", "channel", "kind", "number",
                        "destination", "x"},
                       {Json("look"), Json("space"), Json("Low"), Json("off"), Json("Off"), Json("playPause"),
                        Json("button"), Json("quarter"), Json(4294967296LL), Json(-2147483649LL), Json(2147483647),
                        Json(1e39), Json(7.0), JsonCoding::parse(R"({"tempoUp":{}})"), JsonCoding::parse(R"([5,{"destination":9}])")});
}

// Damages the seeds `count` times and reads each result with `read`. A read must give a value
// whose written form (`write`) reads back equal, or refuse with `JsonCoding::Failure`;
// anything else fails the case, which names its seed.
template <typename T>
void surviveMIDIDamage(const std::vector<std::string>& seeds, int count, std::uint32_t seed,
                       const std::function<T(const Json&)>& read, const std::function<Json(const T&)>& write) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    JsonMutator mutator = midiMutator(seed);
    int decoded = 0;
    for (int i = 0; i < count; ++i) {
        const std::string& original = seeds[mutator.below(seeds.size())];
        std::optional<std::string> text;
        if (i % 3 == 2) text = JsonCoding::write(mutator.renameMember(JsonCoding::parse(original)));
        else text = mutator.damaged(original, i);
        if (!text) continue;
        std::optional<T> value;
        try {
            value = read(JsonCoding::parse(*text));
        } catch (const JsonCoding::Failure&) {
            continue;
        } catch (const std::exception& e) {
            ADD_FAILURE() << typeid(e).name() << ": " << e.what() << "\n  input: " << *text;
            continue;
        }
        ++decoded;
        try {
            const std::string written = JsonCoding::write(write(*value));
            EXPECT_EQ(read(JsonCoding::parse(written)), *value) << "input: " << *text << "\n  written: " << written;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the written form does not read back: " << e.what() << "\n  input: " << *text;
        }
    }
    EXPECT_GT(decoded, 0);  // some damage leaves the input readable, so both paths run
}

template <typename T>
void surviveMIDIDamage(const std::vector<std::string>& seeds, int count, std::uint32_t seed) {
    surviveMIDIDamage<T>(
        seeds, count, seed, [](const Json& json) { return JsonCoding::decodeAs<T>(json, "value"); },
        [](const T& value) { return Json(value); });
}

}  // namespace

TEST(MIDIBadInputTest, DamagedSlotsReadWholeOrFail) { surviveMIDIDamage<VisualsSlot>(slotSeeds, 3000, 63001); }

TEST(MIDIBadInputTest, DamagedActionsReadWholeOrFail) { surviveMIDIDamage<MIDIAction>(actionSeeds, 4000, 63002); }

TEST(MIDIBadInputTest, DamagedBindingListsReadWholeOrFail) {
    surviveMIDIDamage<std::vector<MIDIBinding>>(bindingSeeds, 4000, 63003);
}

TEST(MIDIBadInputTest, DamagedForwardingTablesReadWholeOrFail) {
    surviveMIDIDamage<MIDIForwarding::Table>(forwardingSeeds, 3000, 63004, MIDIForwarding::readTable, MIDIForwarding::writeTable);
}

// Damaged records among good ones, read by the mappings model: each record loads or is left
// out on its own, and an edit and a restart lose neither (StoredRecords.h). Every fourth time
// the list's text is damaged as a whole, mostly into something that is no list at all.
TEST(MIDIBadInputTest, DamagedRecordsAreLeftOutAloneAndKeptThroughAnEdit) {
    JsonMutator mutator = midiMutator(63005);
    for (int i = 0; i < 200; ++i) {
        Json list = JsonCoding::parse(bindingSeeds[mutator.below(bindingSeeds.size())]);
        Json table = JsonCoding::parse(forwardingSeeds[1 + mutator.below(forwardingSeeds.size() - 1)]);
        Json& record = list[mutator.below(list.size())];
        record = mutator.damageTree(record);
        Json& element = table[mutator.below(table.size())];
        element = mutator.damageTree(element);
        // Written as the user defaults would hold it (a number that is not finite as null).
        std::string listBytes = list.dump();
        const std::string tableBytes = table.dump();
        if (i % 4 == 3) listBytes = mutator.damageText(listBytes);
        midi_test::checkStoredRecords(listBytes, tableBytes, [&](bool holds, const std::string& what) {
            EXPECT_TRUE(holds) << what << "\n  list: " << listBytes << "\n  table: " << tableBytes;
        });
    }
}
