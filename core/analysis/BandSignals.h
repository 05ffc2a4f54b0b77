#pragma once

#include <span>
#include <vector>

// A track's mono samples split into the frequency bands the analysis works on, each by
// fourth-order Linkwitz-Riley crossover filters (two identical second-order Butterworth sections
// in cascade), so that neighbouring bands sum back flat and meet at −6 dB at their corner.
// Every band has the input's length. A plain value; building it is a pure function.
struct BandSignals {
    std::vector<float> full;  // the input, unchanged
    std::vector<float> low;   // below 150 Hz
    std::vector<float> sub;   // `low` again below 90 Hz
    std::vector<float> mid;   // 150 Hz to 2,500 Hz
    std::vector<float> high;  // above 2,500 Hz
    double sampleRate = 0;    // of every band, samples per second

    BandSignals() = default;
    // Splits `samples` taken at `sampleRate`. The filters start from rest and run once forward
    // over the whole signal, in single precision.
    BandSignals(std::vector<float> samples, double sampleRate);

    // The fourth-order low-pass or high-pass at `cornerHz` that builds the bands, for signals
    // derived further (the punch band is `mid` low-passed at 400 Hz).
    static std::vector<float> lowPassed(std::span<const float> signal, double cornerHz, double sampleRate);
    static std::vector<float> highPassed(std::span<const float> signal, double cornerHz, double sampleRate);

    bool operator==(const BandSignals&) const = default;
};
