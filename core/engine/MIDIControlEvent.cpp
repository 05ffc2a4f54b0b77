/*
 * Decodes one packet word into a control and its value, and reads that value as a share of the
 * range or as a press. The word 0x20903C64, for example, gives note 60 on channel 0 with value
 * 100.
 */
#include "engine/MIDIControlEvent.h"

std::optional<MIDIControlEvent> MIDIControlEvent::fromWord(std::uint32_t word, std::int32_t source) {
    if ((word >> 28) != 0x2) return std::nullopt;
    const std::uint32_t status = (word >> 16) & 0xFF;
    const std::int64_t data1 = (word >> 8) & 0x7F;
    const std::int64_t data2 = word & 0x7F;
    MIDIControlEvent event;
    event.control.source = source;
    event.control.channel = status & 0x0F;
    switch (status >> 4) {
    case 0x8:
        event.control.kind = MIDIControlKind::note;
        event.control.number = data1;
        event.value = 0;
        return event;
    case 0x9:
        event.control.kind = MIDIControlKind::note;
        event.control.number = data1;
        event.value = data2;
        return event;
    case 0xB:
        event.control.kind = MIDIControlKind::controlChange;
        event.control.number = data1;
        event.value = data2;
        return event;
    case 0xE:
        event.control.kind = MIDIControlKind::pitchBend;
        event.control.number = 0;
        // Data 2 holds the high 7 bits: 127 and 127 give 16383, the maxValue() that position()
        // divides by.
        event.value = data2 * 128 + data1;
        return event;
    default: return std::nullopt;
    }
}

double MIDIControlEvent::position() const {
    return static_cast<double>(value) / static_cast<double>(control.maxValue());
}

bool MIDIControlEvent::isPress(std::optional<std::int64_t> previous) const {
    if (value <= 0) return false;
    // A controller going 0, 5, 90 presses once, at 5; a note presses at each value above 0.
    return control.kind == MIDIControlKind::note || !previous || *previous == 0;
}
