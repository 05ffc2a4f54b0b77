#include "analysis/OnsetEnvelope.h"

#include "analysis/DSP.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

OnsetEnvelope OnsetEnvelope::amplitudeRise(std::span<const float> signal, double sampleRate, int hop, int smoothing) {
    if (smoothing <= 0) {
        std::fprintf(stderr, "OnsetEnvelope: smoothing must be positive, got %d\n", smoothing);
        std::abort();
    }
    const std::vector<float> energy = DSP::frameEnergy(signal, hop);
    const long frames = long(energy.size());
    const long half = smoothing / 2;

    OnsetEnvelope envelope;
    envelope.frameRate = sampleRate / double(hop);
    envelope.level.resize(energy.size());
    for (long j = 0; j < frames; ++j) {
        // Summed afresh for every frame: the window is a handful of frames, and a running sum
        // would leave rounding residue where a loud passage is followed by silence.
        const long first = std::max(j + half - smoothing + 1, 0L);
        const long last = std::min(j + half, frames - 1);
        double sum = 0;
        for (long m = first; m <= last; ++m) sum += energy[std::size_t(m)];
        envelope.level[std::size_t(j)] = float(std::sqrt(std::max(sum, 0.0) / double(smoothing)));
    }

    envelope.values.assign(energy.size(), 0.0f);
    for (long k = 1; k + 1 < frames; ++k) {
        const float rise = envelope.level[std::size_t(k + 1)] - envelope.level[std::size_t(k - 1)];
        envelope.values[std::size_t(k)] = std::max(rise, 0.0f);
    }
    return envelope;
}
