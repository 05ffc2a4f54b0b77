/*
 * Checks how a MIDI control is named, decoded from JSON and read from packed 32-bit MIDI words.
 * The tests mostly walk tables of cases, so a new rule is usually a new row. The helper note
 * builds controls for the naming and press tests, and word packs the status and data bytes that
 * MIDIControlEvent::fromWord takes apart again. An event pairs a control with a value; its
 * position comes from that pair, while isPress also needs the control's previous value, if there
 * is one.
 */
#include "engine/MIDIControl.h"
#include "engine/MIDIControlEvent.h"

#include <gtest/gtest.h>

namespace {

MIDIControl note(std::int64_t number) { return {.source = -5, .channel = 3, .kind = MIDIControlKind::note, .number = number}; }

// Puts the message type in the top four bits, then the group, the status byte and the two data
// bytes: word(0x93, 60, 100) gives 0x20933C64. Nothing is masked, so an argument too wide for its
// place would spill into its neighbour.
std::uint32_t word(std::uint32_t status, std::uint32_t data1, std::uint32_t data2, std::uint32_t type = 2, std::uint32_t group = 0) {
    return (type << 28) | (group << 24) | (status << 16) | (data1 << 8) | data2;
}

}  // namespace

TEST(MIDIControl, Names) {
    struct Case { MIDIControl control; const char* name; };
    // The octave is the number divided by 12, rounded down, less one: 60 gives 5 - 1 = 4, and 127
    // gives 10 - 1 = 9 with 7 left over, a G. Rounding down matters below zero, where -1 must land
    // on the B of octave -2.
    const Case cases[] = {
        {note(60), "Note C4"},
        {note(61), "Note C#4"},
        {note(0), "Note C-1"},
        {note(127), "Note G9"},
        {note(-1), "Note B-2"},
        {{.source = 1, .channel = 0, .kind = MIDIControlKind::controlChange, .number = 7}, "CC 7"},
        {{.source = 1, .channel = 9, .kind = MIDIControlKind::pitchBend, .number = 0}, "Pitch Bend"},
        {{.source = 1, .channel = 9, .kind = MIDIControlKind::pitchBend, .number = 3}, "Pitch Bend"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.control.name(), c.name) << c.control.number;
    EXPECT_EQ(note(1).maxValue(), 127);
    // Pitch bend carries two 7-bit data bytes, so its top value is 128 × 128 - 1 = 16383.
    EXPECT_EQ((MIDIControl{.kind = MIDIControlKind::pitchBend}).maxValue(), 16383);
}

// A control read from stored mappings or a request keeps to MIDI's ranges, so nothing that
// names it or counts with it (the MIDI tab's "Ch 16 · Note G9") can overflow.
TEST(MIDIControl, DecodingRefusesNumbersOutsideMIDIsRanges) {
    struct Case {
        // Both numbers stay JSON text because rows such as 18446744073709551615 and 1e300 do not
        // fit a std::int64_t.
        const char* channel;
        const char* number;
        bool read;
    };
    // Channels run from 0 to 15 and note numbers from 0 to 127, both ends included. 15.0 is read
    // because its value is whole.
    const Case cases[] = {
        {"0", "0", true},
        {"15", "127", true},
        {"15.0", "64", true},
        {"16", "0", false},
        {"-1", "0", false},
        {"9223372036854775807", "60", false},
        {"0", "128", false},
        {"0", "-1", false},
        {"0", "-9223372036854775808", false},
        {"0", "18446744073709551615", false},
        {"0", "1e300", false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(R"({"source":-5,"channel":)") + c.channel + R"(,"kind":"note","number":)" + c.number + "}";
        if (c.read) {
            const auto control = JsonCoding::parse(text).get<MIDIControl>();
            EXPECT_EQ(control.name().substr(0, 5), "Note ") << text;
        } else {
            EXPECT_THROW(JsonCoding::parse(text).get<MIDIControl>(), JsonCoding::Failure) << text;
        }
    }
}

TEST(MIDIControlKind, RawValues) {
    EXPECT_EQ(MIDIControlKind::fromRawValue("controlChange"), MIDIControlKind::controlChange);
    // Raw values match by exact case, and an unknown one gives nullopt instead of throwing.
    EXPECT_EQ(MIDIControlKind::fromRawValue("Note"), std::nullopt);
    EXPECT_EQ(MIDIControlKind(MIDIControlKind::pitchBend).rawValue(), "pitchBend");
}

TEST(MIDIControlEvent, FromPacketWords) {
    struct Case { std::uint32_t word; std::optional<MIDIControlEvent> event; };
    auto event = [](MIDIControlKind kind, std::int64_t channel, std::int64_t number, std::int64_t value) {
        return MIDIControlEvent{{.source = 42, .channel = channel, .kind = kind, .number = number}, value};
    };
    // The low half of the status byte is the channel and the high half selects the kind. Pitch
    // bend sends its low seven bits first, so data 0 and 64 give 64 × 128 = 8192, and its number
    // stays 0.
    const Case cases[] = {
        {word(0x93, 60, 100), event(MIDIControlKind::note, 3, 60, 100)},
        {word(0x90, 60, 0), event(MIDIControlKind::note, 0, 60, 0)},     // note on, velocity 0: release
        {word(0x8F, 36, 99), event(MIDIControlKind::note, 15, 36, 0)},   // note off drops its velocity
        {word(0xB1, 7, 127), event(MIDIControlKind::controlChange, 1, 7, 127)},
        {word(0xE0, 0, 64), event(MIDIControlKind::pitchBend, 0, 0, 8192)},
        {word(0xE2, 0x7F, 0x7F), event(MIDIControlKind::pitchBend, 2, 0, 16383)},
        {word(0x93, 60, 100, 2, 0xF), event(MIDIControlKind::note, 3, 60, 100)},  // the group is ignored
        {word(0xA0, 60, 10), std::nullopt},   // polyphonic pressure
        {word(0xC0, 5, 0), std::nullopt},     // program change
        {word(0xD0, 5, 0), std::nullopt},     // channel pressure
        {word(0x93, 60, 100, 4), std::nullopt},  // a MIDI 2.0 message
        {word(0x93, 60, 100, 1), std::nullopt},  // a system message type
    };
    for (const Case& c : cases) EXPECT_EQ(MIDIControlEvent::fromWord(c.word, 42), c.event) << std::hex << c.word;
}

TEST(MIDIControlEvent, PositionAndPresses) {
    const auto bend = *MIDIControlEvent::fromWord(word(0xE0, 0, 64), 1);
    // Position is the value over maxValue, so the bend centre lies slightly above one half.
    EXPECT_DOUBLE_EQ(bend.position(), 8192.0 / 16383.0);
    const MIDIControlEvent cc127{{.kind = MIDIControlKind::controlChange, .number = 1}, 127};
    EXPECT_DOUBLE_EQ(cc127.position(), 1.0);

    struct Case { MIDIControlEvent event; std::optional<std::int64_t> previous; bool press; };
    const MIDIControlEvent release = *MIDIControlEvent::fromWord(word(0x90, 60, 0), 1);
    const MIDIControlEvent hit{note(60), 100};
    // A struck note is a press even when the previous value was the same, while a controller
    // already at 127 does not press again. With no previous value, a controller at 127 counts as a
    // press.
    const Case cases[] = {
        {release, std::nullopt, false},
        {release, 100, false},
        {cc127, 127, false},
        {cc127, 0, true},
        {cc127, std::nullopt, true},
        {hit, 100, true},
        {hit, std::nullopt, true},
        {MIDIControlEvent{cc127.control, 0}, 127, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.event.isPress(c.previous), c.press) << c.event.value;
}
