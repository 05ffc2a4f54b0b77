/*
 * Checks the plain values behind MIDI mappings, without a model or a device: which action a
 * binding can run on its control, and how bindings, button quantize settings and forwarding tables
 * go to JSON and back. Each test builds its own values and shares no state with the others, so
 * they can run in any order. Written JSON is compared as exact text, because the same form is kept
 * in the stored settings. Reading is held to two rules: unknown keys and absent optional fields
 * are accepted, while a missing required field or an unfitting value refuses the whole value.
 */
#include "MIDIPrint.h"

#include "app/midi/MIDIBinding.h"
#include "app/midi/MIDIButtonQuantize.h"
#include "app/midi/MIDIForwarding.h"
#include "fixtures/JsonRefusal.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// Pitch bend gets number 0 and the other kinds number 7. Quantize and transpose start absent, so a
// test that needs them sets them on the result.
MIDIBinding bindingOf(MIDIControlKind kind, MIDIControlMode mode, std::optional<MIDIAction> action) {
    return MIDIBinding{MIDIControl{-5, 0, kind, kind == MIDIControlKind::pitchBend ? 0 : 7}, "Pads", action, mode, {}, {}};
}

// The texts in the refusal table below are all well-formed JSON, so there it is the conversion to
// a binding that refuses, not the parser.
MIDIBinding readBinding(const std::string& text) { return JsonCoding::parse(text).get<MIDIBinding>(); }

}  // namespace

TEST(MIDIBindingTest, EffectiveActionFitsTheActionToTheControl) {
    using Kind = MIDIControlKind;
    using Mode = MIDIControlMode;
    // Two rules hold whatever the mode: a binding without an action has no effective one, and a
    // note cannot zoom.
    for (Kind kind : {Kind::note, Kind::controlChange, Kind::pitchBend})
        for (Mode mode : Mode::allCases) {
            EXPECT_EQ(bindingOf(kind, mode, std::nullopt).effectiveAction(), std::nullopt);
            if (kind == Kind::note) {
                EXPECT_EQ(bindingOf(kind, mode, MIDIAction::zoom).effectiveAction(), std::nullopt) << mode.rawValue();
            }
        }
    struct Row {
        Kind kind;
        Mode mode;
        MIDIAction action;
        bool effective;
    };
    // A note takes a press action even in absolute or relative mode, since striking it is a press.
    // The other kinds go by their mode: a press action needs button mode, and a continuous one
    // such as tempo needs a mode that is not button.
    const Row rows[] = {
        {Kind::controlChange, Mode::button, MIDIAction::tempoUp, true},
        {Kind::controlChange, Mode::absolute, MIDIAction::playback(ShortcutAction::playPause), false},
        {Kind::pitchBend, Mode::absolute, MIDIAction::tempo, true},
        {Kind::pitchBend, Mode::button, MIDIAction::tempo, false},
        {Kind::note, Mode::absolute, MIDIAction::playback(ShortcutAction::nextTrack), true},
        {Kind::note, Mode::relativeOffset, MIDIAction::backToSets, true},
        {Kind::controlChange, Mode::relativeSigned, MIDIAction::visuals(VisualsSlot::intensity()), true},
        {Kind::controlChange, Mode::button, MIDIAction::swap(SwapBand::mid), false},
        {Kind::controlChange, Mode::relativeSignedReversed, MIDIAction::fitSet, false},
    };
    for (const Row& row : rows) {
        MIDIBinding binding = bindingOf(row.kind, row.mode, row.action);
        EXPECT_EQ(binding.effectiveAction(), row.effective ? std::optional(row.action) : std::nullopt)
            << row.kind.rawValue() << " " << row.mode.rawValue() << " " << row.action.caseName();
        // An action that does not fit is held back, not erased: the binding still carries it after
        // effectiveAction returned nothing.
        EXPECT_EQ(binding.action, row.action);
    }
}

TEST(MIDIBindingTest, BindingsWriteTheirFieldsAndLeaveOutWhatIsAbsent) {
    MIDIBinding bare = bindingOf(MIDIControlKind::controlChange, MIDIControlMode::absolute, std::nullopt);
    const Json bareJson = bare;
    std::vector<std::string> keys;
    // These three keys would look the same if they were sorted. The full text below, with control
    // and device ahead of action, is what pins the written order.
    for (const auto& [key, value] : bareJson.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"control", "device", "mode"}));
    EXPECT_EQ(readBinding(JsonCoding::write(bareJson)), bare);

    MIDIBinding full = bindingOf(MIDIControlKind::note, MIDIControlMode::button, MIDIAction::tempoUp);
    full.control.channel = 2;
    full.quantize = MIDIButtonQuantize::grid(MIDIQuantize::thirtySecond);
    full.transpose = -12;
    // The action is an object keyed by its case name, with an empty object where the case carries
    // no value, while quantize is a bare string.
    const std::string text =
        R"({"control":{"source":-5,"channel":2,"kind":"note","number":7},"device":"Pads","action":{"tempoUp":{}},"mode":"button","quantize":"thirtySecond","transpose":-12})";
    EXPECT_EQ(JsonCoding::write(Json(full)), text);
    EXPECT_EQ(readBinding(text), full);
    EXPECT_EQ(full.id(), full.control);

    const std::vector<MIDIBinding> list{full, bare};
    EXPECT_EQ(JsonCoding::decodeAs<std::vector<MIDIBinding>>(JsonCoding::parse(JsonCoding::write(Json(list))), "midiMappings"), list);

    // Keys may come in any order, unknown keys are ignored and null reads as absent.
    EXPECT_EQ(readBinding(R"({"mode":"absolute","x":1,"action":null,"device":"Pads",)"
                          R"("control":{"number":7,"kind":"controlChange","channel":0,"source":-5},"transpose":null})"),
              bare);
}

TEST(MIDIBindingTest, ABindingWithAMissingOrUnfittingFieldIsRefused) {
    const std::string control = R"("control":{"source":1,"channel":0,"kind":"note","number":60})";
    // Most rows spoil one thing in an otherwise readable binding: a required field is gone, a name
    // has the wrong case, or a number does not fit. The source 2147483648 is one more than a
    // signed 32-bit integer holds, and a transpose of 1.5 must not be rounded.
    const std::string cases[] = {
        "{" + control + R"(,"device":"Pads"})",
        "{" + control + R"(,"mode":"button"})",
        R"({"device":"Pads","mode":"button"})",
        "{" + control + R"(,"device":"Pads","mode":"Button"})",
        "{" + control + R"(,"device":7,"mode":"button"})",
        "{" + control + R"(,"device":"Pads","mode":"button","quantize":"Off"})",
        "{" + control + R"(,"device":"Pads","mode":"button","quantize":"thirtysecond"})",
        "{" + control + R"(,"device":"Pads","mode":"button","transpose":1.5})",
        "{" + control + R"(,"device":"Pads","mode":"button","action":{"swap":{"_0":"Low"}}})",
        R"({"control":{"source":2147483648,"channel":0,"kind":"note","number":60},"device":"Pads","mode":"button"})",
        R"({"control":{"source":1,"channel":0,"kind":"Note","number":60},"device":"Pads","mode":"button"})",
        "[]",
    };
    for (const std::string& text : cases) expectJsonRefusal([&] { readBinding(text); }, text);
}

TEST(MIDIBindingTest, ButtonQuantizeIsItsExactRawValue) {
    std::unordered_set<MIDIButtonQuantize> distinct;
    for (MIDIQuantize grid : MIDIQuantize::allCases) {
        const MIDIButtonQuantize quantize = MIDIButtonQuantize::grid(grid);
        EXPECT_EQ(quantize.rawValue(), grid.rawValue());
        EXPECT_EQ(MIDIButtonQuantize::fromRawValue(grid.rawValue()), quantize);
        distinct.insert(quantize);
    }
    distinct.insert(MIDIButtonQuantize::off());
    // Off adds one to the eight distinct grid values, so both equality and the hash must tell it
    // from each of them. A new grid step changes this count.
    EXPECT_EQ(distinct.size(), 9u);

    struct Row {
        MIDIButtonQuantize quantize;
        const char* json;
    };
    for (const Row& row : {Row{MIDIButtonQuantize::off(), R"("off")"},
                           Row{MIDIButtonQuantize::grid(MIDIQuantize::thirtySecond), R"("thirtySecond")"}}) {
        EXPECT_EQ(JsonCoding::write(Json(row.quantize)), row.json);
        EXPECT_EQ(JsonCoding::parse(row.json).get<MIDIButtonQuantize>(), row.quantize);
    }
    // Matching is exact: other capitals, an empty text or a trailing space give nothing instead of
    // the nearest value.
    for (const char* other : {"Off", "OFF", "", "32nd", "quarter "}) EXPECT_EQ(MIDIButtonQuantize::fromRawValue(other), std::nullopt) << other;
    // Where fromRawValue returns nothing, JSON reading refuses. A bare null is refused too,
    // although a binding reads a null action or transpose as absent.
    for (const char* refused : {R"("Off")", "3", "null", R"({"off":{}})"})
        expectJsonRefusal([&] { JsonCoding::parse(refused).get<MIDIButtonQuantize>(); }, refused);
}

TEST(MIDIBindingTest, ForwardingTablesAlternateSourcesAndRoutes) {
    struct Row {
        MIDIForwarding::Table table;
        const char* json;
    };
    // A table is one flat array in which each source number is followed by its route. The last row
    // uses both ends of the signed 32-bit range as destinations.
    const Row rows[] = {
        {{}, "[]"},
        {{{5, {9, MIDIQuantize::quarter}}}, R"([5,{"destination":9,"quantize":"quarter"}])"},
        {{{5, {9, std::nullopt}}}, R"([5,{"destination":9}])"},
        {{{-7, {2147483647, MIDIQuantize::eighthTriplet}}, {5, {-2147483648, std::nullopt}}},
         R"([-7,{"destination":2147483647,"quantize":"eighthTriplet"},5,{"destination":-2147483648}])"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(JsonCoding::write(MIDIForwarding::writeTable(row.table)), row.json);
        EXPECT_EQ(MIDIForwarding::readTable(JsonCoding::parse(row.json)), row.table) << row.json;
    }

    // When a source comes twice the later route replaces the earlier one whole: source 5 ends with
    // destination 2 and does not inherit the quantize "half".
    const MIDIForwarding::Table later{{5, {2, std::nullopt}}, {6, {3, std::nullopt}}};
    EXPECT_EQ(MIDIForwarding::readTable(JsonCoding::parse(
                  R"([5,{"destination":1,"quantize":"half"},6,{"destination":3,"x":0},5,{"destination":2}])")),
              later);

    // An odd count leaves a source without a route. The large numbers guard against cutting to 32
    // bits, where 4294967296 would turn into 0 and 4294967301 into 5 and both would pass as real
    // ports.
    for (const char* refused : {R"([5])", R"([5,{"destination":9},6])", R"([5,{"destination":4294967296}])",
                                R"([5,{"destination":2147483648}])", R"([4294967301,{"destination":9}])", R"(["5",{"destination":9}])",
                                R"([5,{"quantize":"quarter"}])", R"([5,{"destination":9,"quantize":"Quarter"}])", R"([5,9])",
                                R"([5.5,{"destination":9}])", R"({"5":{"destination":9}})"})
        expectJsonRefusal([&] { MIDIForwarding::readTable(JsonCoding::parse(refused)); }, refused);
}
