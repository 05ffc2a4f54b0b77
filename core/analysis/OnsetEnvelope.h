#pragma once

#include <span>
#include <vector>

// A frame-rate loudness curve of one band and its positive slope: the input of tempo, beat-phase
// and kick detection. A plain value.
struct OnsetEnvelope {
    std::vector<float> values;  // amplitude rise per frame (onset strength), never negative
    std::vector<float> level;   // smoothed RMS level per frame; as many frames as `values`
    double frameRate = 0;       // frames per second (sample rate ÷ hop)

    // The envelope of `signal` with one frame per whole `hop` samples (a trailing partial frame
    // is dropped). `level` is the RMS over `smoothing` frames around each frame (frames
    // j + ⌊S/2⌋ − S + 1 … j + ⌊S/2⌋, always divided by S, so it falls off at the edges);
    // `values[k]` is max(level[k + 1] − level[k − 1], 0), and 0 at the first and last frame.
    // `hop` and `smoothing` must be positive. Pure.
    static OnsetEnvelope amplitudeRise(std::span<const float> signal, double sampleRate, int hop, int smoothing);

    bool operator==(const OnsetEnvelope&) const = default;
};
