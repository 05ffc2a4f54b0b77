/*
 * Computes when a press should go out on a beat grid. The host time is converted to a beat with
 * the playhead's position and tempo, compared with the grid lines, and converted back to host time
 * if it has to wait.
 */
#include "engine/MIDIQuantize.h"

#include "config/TextCase.h"

#include <algorithm>
#include <cmath>

const std::array<MIDIQuantize, 8> MIDIQuantize::allCases = {
    whole, half, quarter, eighth, eighthTriplet, sixteenth, sixteenthTriplet, thirtySecond};

std::optional<MIDIQuantize> MIDIQuantize::fromRawValue(std::string_view rawValue) { return TextCase::named<MIDIQuantize>(rawValue); }

double MIDIQuantize::beats() const {
    switch (value) {
    case whole: return 4;
    case half: return 2;
    case quarter: return 1;
    case eighth: return 0.5;
    case eighthTriplet: return 1.0 / 3.0;
    case sixteenth: return 0.25;
    case sixteenthTriplet: return 1.0 / 6.0;
    case thirtySecond: return 0.125;
    }
    return 1;
}

double MIDIQuantize::step(double time, const PlayheadClock::Position& position, double tolerance) const {
    const double length = beats();
    // Written as a negation so that NaN also returns here; a stopped playhead would otherwise mean
    // dividing by 0.
    if (!(position.beatsPerSecond > 0)) return time;
    const double beat = position.beat + (time - position.hostTime) * position.beatsPerSecond;
    const double allowance = std::min(tolerance, 0.5) * length;
    // floor keeps this at 0 or above before beat 0 too: beat -0.25 on a quarter grid is 0.75 past
    // line -1.
    const double past = beat - std::floor(beat / length) * length;
    // At time 10 and beat 2.3, with 2 beats per second, a quarter grid and tolerance 0.1, the
    // press waits until 10 + 0.7 / 2 = 10.35.
    if (past > allowance)
        return std::max(time, position.hostTime + (std::ceil(beat / length) * length - position.beat) / position.beatsPerSecond);
    return time;
}

void to_json(Json& json, const MIDIQuantize& quantize) { TextCase::write(json, quantize); }

void from_json(const Json& json, MIDIQuantize& quantize) { TextCase::read(json, quantize); }
