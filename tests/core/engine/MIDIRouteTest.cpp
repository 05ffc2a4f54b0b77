/*
 * Checks the JSON form of a MIDI route in both directions: what is written, what is read back and
 * what is refused. Written text is compared exactly where a route has at most one control, so key
 * order is fixed there, while reading is judged by route equality. The helper read joins parsing
 * and decoding, so a failure in either reaches the test as an exception.
 */
#include "engine/MIDIRoute.h"

#include <gtest/gtest.h>

namespace {

MIDIRoute read(const std::string& text) { return JsonCoding::parse(text).get<MIDIRoute>(); }

}  // namespace

TEST(MIDIRoute, WritesControlsAsAFlatAlternatingArray) {
    MIDIRoute route{.source = -1200, .destination = 77, .quantize = MIDIQuantize::quarter, .controls = {}};
    const MIDIControl kick{.source = -1200, .channel = 0, .kind = MIDIControlKind::note, .number = 36};
    route.controls[kick] = {.quantize = MIDIQuantize::eighth, .transpose = 12};
    // The keys of the controls map are objects, which JSON cannot use as keys, so each control is
    // followed by its settings in one array.
    const std::string text =
        R"({"source":-1200,"destination":77,"quantize":"quarter","controls":[)"
        R"({"source":-1200,"channel":0,"kind":"note","number":36},{"quantize":"eighth","transpose":12}]})";
    EXPECT_EQ(JsonCoding::write(Json(route)), text);
    EXPECT_EQ(read(text), route);
}

TEST(MIDIRoute, AbsentQuantizeAndEmptyControls) {
    const MIDIRoute route{.source = 1, .destination = 2, .quantize = std::nullopt, .controls = {}};
    // An absent quantize is left out of the text, not written as null.
    EXPECT_EQ(JsonCoding::write(Json(route)), R"({"source":1,"destination":2,"controls":[]})");
    EXPECT_EQ(read(R"({"source":1,"destination":2,"controls":[]})"), route);
    // Reading is looser than writing: key order is free, a null quantize counts as absent and the
    // unknown key is ignored.
    EXPECT_EQ(read(R"({"controls":[],"quantize":null,"destination":2,"source":1,"extra":true})"), route);
}

TEST(MIDIRoute, ControlsCompareAsADictionary) {
    const char* first = R"({"source":1,"channel":0,"kind":"controlChange","number":7})";
    const char* second = R"({"source":1,"channel":2,"kind":"pitchBend","number":0})";
    const std::string a = std::string(R"({"source":1,"destination":2,"controls":[)") + first +
                          R"(,{"transpose":0},)" + second + R"(,{"quantize":"half","transpose":-3}]})";
    const std::string b = std::string(R"({"source":1,"destination":2,"controls":[)") + second +
                          R"(,{"quantize":"half","transpose":-3},)" + first + R"(,{"transpose":0}]})";
    EXPECT_EQ(read(a), read(b));
    // Equality alone would also hold if both reads had dropped the same entry.
    EXPECT_EQ(read(a).controls.size(), 2u);
    // The round trip is compared as routes, not as text, because the order of the controls carries
    // no meaning.
    const MIDIRoute written = read(JsonCoding::write(Json(read(a))));
    EXPECT_EQ(written, read(a));
}

TEST(MIDIRoute, RefusesMalformedRoutes) {
    const char* control = R"({"source":1,"channel":0,"kind":"note","number":36})";
    // Some rows sit just past a limit: 2147483648 is one more than a signed 32-bit integer holds,
    // and "Quarter" differs from a valid value only in case.
    const std::string cases[] = {
        std::string(R"({"source":1,"destination":2,"controls":[)") + control + "]}",  // odd length
        R"({"source":1,"destination":2})",                                             // no controls
        R"({"source":1,"destination":2,"controls":{}})",
        R"({"source":2147483648,"destination":2,"controls":[]})",
        R"({"source":1.5,"destination":2,"controls":[]})",
        R"({"source":1,"destination":2,"quantize":"Quarter","controls":[]})",
        R"({"source":1,"destination":"2","controls":[]})",
        std::string(R"({"source":1,"destination":2,"controls":[)") + control + R"(,{"quantize":"half"}]})",  // no transpose
        R"({"source":1,"destination":2,"controls":[{"source":1,"channel":0,"kind":"knob","number":1},{"transpose":0}]})",
        R"({"source":1,"destination":2,"controls":[{"source":1,"channel":0,"kind":"note"},{"transpose":0}]})",
    };
    for (const std::string& text : cases) EXPECT_THROW(read(text), JsonCoding::Failure) << text;
    // The lowest signed 32-bit value is still accepted, and 2.0 counts as the whole number 2.
    EXPECT_NO_THROW(read(R"({"source":-2147483648,"destination":2.0,"controls":[]})"));
}
