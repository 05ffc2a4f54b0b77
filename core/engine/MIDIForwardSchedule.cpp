/*
 * Decides what is sent on, and when, for the messages of one routed source. Each word is decoded
 * into a control and a value; a value other than 0 is a press, whose delay and transpose are
 * worked out and remembered, and a 0 is a release, which takes them back out. State lasts between
 * calls in the map of held presses, so messages must be passed in the order they came.
 */
#include "engine/MIDIForwardSchedule.h"

std::vector<MIDIForwardSchedule::Send> MIDIForwardSchedule::forward(const MIDIRoute& route,
                                                                     const std::vector<std::uint32_t>& words, double now,
                                                                     const std::optional<PlayheadClock::Position>& grid,
                                                                     double tolerance) {
    std::vector<Send> result;
    for (std::uint32_t word : words) {
        if (word >> 28 != 2) continue;
        const std::uint32_t status = (word >> 16) & 0xFF, high = status >> 4;
        const std::int64_t channel = status & 0x0F, data1 = (word >> 8) & 0x7F, data2 = word & 0x7F;
        MIDIControl control{route.source, channel, MIDIControlKind::note, data1};
        std::int64_t value = 0;
        std::optional<MIDIQuantize> quantize;
        if (high == 0x8 || high == 0x9) {
            // A note-on with velocity 0 gets the value 0 as well and is treated as a release.
            value = high == 0x8 ? 0 : data2;
            quantize = route.quantize;
        } else if (high == 0xB) {
            control.kind = MIDIControlKind::controlChange;
            value = data2;
        } else if (high == 0xE) {
            control.kind = MIDIControlKind::pitchBend;
            control.number = 0;
            // Only a bend with both data bytes 0 counts as a release; the centre is 64 * 128 =
            // 8192, a press.
            value = data2 * 128 + data1;
        } else {
            result.push_back({word, now});  // pressure and program change pass as they are
            continue;
        }
        const bool isNote = control.kind == MIDIControlKind::note;
        std::int64_t transpose = 0;
        if (auto entry = route.controls.find(control); entry != route.controls.end()) {
            // The entry's grid replaces the route's even when it is absent, so a listed note
            // without a grid goes out at once.
            quantize = entry->second.quantize;
            if (isNote) transpose = entry->second.transpose;
        }
        double delay = 0;
        if (value != 0) {
            if (quantize && grid) delay = quantize->step(now, *grid, tolerance) - now;
            // Stored before the range check below, so a note dropped for its transpose has its
            // release dropped too: 120 with transpose 12 gives 132 both times.
            if (isNote || quantize) held[control] = {delay, transpose};
        } else if (auto press = held.find(control); press != held.end()) {
            delay = press->second.delay;
            transpose = press->second.transpose;
            held.erase(press);
        }
        // Checked before adding, so a transpose from an edited route cannot overflow.
        if (transpose < -127 || transpose > 127) continue;
        const std::int64_t target = data1 + transpose;
        if (target < 0 || target > 127) continue;
        // Only the note number's byte changes: 60 transposed by 12 turns 0x20903C64 into
        // 0x20904864.
        if (isNote) word = (word & 0xFFFF00FFu) | static_cast<std::uint32_t>(target) << 8;
        result.push_back({word, now + delay});
    }
    return result;
}
