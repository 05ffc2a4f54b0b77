#pragma once

#include "feed/FeedLevels.h"
#include "analysis/RealFFT.h"

#include <array>
#include <span>
#include <vector>

// How loud the low, mid and high parts of the audio just heard are, for the visuals: a
// Hann-windowed 2048-point spectrum summed over three bands split at 200 Hz and 4000 Hz. Each
// level is the RMS of that band's part of the signal, so a sine of amplitude A inside one band
// reads A / √2 there and about 0 in the others. One owner, one thread; only constant tables
// are kept between calls.
class BandMeter {
public:
    static constexpr int size = 2048;

    // A half-open range of spectrum bins; bin k stands for k × sampleRate / 2048 Hz.
    struct Bins {
        int lower = 0;
        int upper = 0;
        bool operator==(const Bins&) const = default;
    };

    // Rates below about 8 kHz or above about 819 kHz leave a band empty or out of range; that
    // is a programming error and stops the program.
    explicit BandMeter(double sampleRate);

    // `samples`: exactly 2048 mono samples, oldest first; another count stops the program.
    FeedLevels levels(std::span<const float> samples);

    const Bins& low() const { return bins_[0]; }
    const Bins& mid() const { return bins_[1]; }
    const Bins& high() const { return bins_[2]; }

private:
    RealFFT fft_;
    std::vector<float> window_;
    std::array<Bins, 3> bins_;
    float scale_ = 0;
    std::vector<float> windowed_;
};
