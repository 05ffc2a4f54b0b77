/*
 * Reduces beat differences to a place within the bar, then scales that to seconds or frames to
 * line up two players.
 */
#include "engine/PhaseAlignment.h"

#include <cmath>

namespace PhaseAlignment {

double phase(double x) {
    // trunc rounds towards zero, so a negative x leaves a negative remainder: -1 stays -1 and
    // becomes 3.
    double r = x - beatsPerBar * std::trunc(x / beatsPerBar);
    if (r < 0) r += beatsPerBar;
    return r;
}

double start(double time, double beatDuration, double referenceBeat) {
    return time + beatDuration * phase(referenceBeat - time / beatDuration);
}

std::optional<std::int64_t> offset(double startBeat, double referenceBeat, double framesPerBeat, std::int64_t frames) {
    const double ahead = framesPerBeat * phase(startBeat - referenceBeat);
    const auto n = static_cast<double>(frames);
    if (std::round(ahead) < n) return static_cast<std::int64_t>(std::llround(ahead));
    // With 100 frames per beat, 64 frames and a phase of 3.5 beats, ahead is 350 and behind 50,
    // giving -50.
    const double behind = beatsPerBar * framesPerBeat - ahead;
    if (behind <= n) return -static_cast<std::int64_t>(std::llround(behind));
    return std::nullopt;
}

}  // namespace PhaseAlignment
