#pragma once

#include <cstdint>
#include <vector>

// The crossover that splits one channel of a voice into low, mid and high bands (fourth-order
// Linkwitz-Riley at 250 Hz and 2500 Hz), so transitions can swap basses, mids and highs
// separately. One per channel of a voice; filter state runs on across blocks so the bands have
// no seams. `split` allocates nothing.
class DJEqualizer {
public:
    // Two identical cookbook Butterworth sections in series (Q = 1/sqrt(2)).
    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        static Biquad lowPass(double cutoff, double sampleRate);
        static Biquad highPass(double cutoff, double sampleRate);
    };
    struct Filter {
        Biquad section;
        float z[2][2] = {{0, 0}, {0, 0}};  // transposed direct form II state per section
        void run(const float* input, float* output, std::int64_t frames);
    };

    DJEqualizer(double sampleRate, std::int64_t maxFrames);

    // Splits `frames` (≤ maxFrames) samples into the first `frames` places of low, mid, high.
    void split(const float* input, std::int64_t frames);

    Filter lowPass, restPass, midPass, highPass;
    std::vector<float> low, rest, mid, high;
};
