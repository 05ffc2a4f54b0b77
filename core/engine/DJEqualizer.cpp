/*
 * Splits a mono signal into three bands with a two-step tree of filters. The input is first parted
 * at 250 Hz into low and rest, then rest is parted at 2500 Hz into mid and high. Each filter runs
 * one second-order section twice and keeps its state, so consecutive blocks must be passed in
 * order.
 */
#include "engine/DJEqualizer.h"

#include <cmath>
#include <cstdlib>

namespace {
struct Shape { double c, alpha, a0; };
Shape shape(double cutoff, double sampleRate) {
    const double w = 2 * M_PI * cutoff / sampleRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / std::sqrt(2.0);
    return {c, alpha, 1 + alpha};
}
}  // namespace

DJEqualizer::Biquad DJEqualizer::Biquad::lowPass(double cutoff, double sampleRate) {
    const Shape s = shape(cutoff, sampleRate);
    Biquad q;
    // The b terms add up to 1 + a1 + a2, so a constant signal passes with gain 1.
    q.b0 = q.b2 = (1 - s.c) / 2 / s.a0;
    q.b1 = (1 - s.c) / s.a0;
    q.a1 = -2 * s.c / s.a0;
    q.a2 = (1 - s.alpha) / s.a0;
    return q;
}

DJEqualizer::Biquad DJEqualizer::Biquad::highPass(double cutoff, double sampleRate) {
    const Shape s = shape(cutoff, sampleRate);
    Biquad q;
    // The b terms add up to 0, so a constant signal is blocked.
    q.b0 = q.b2 = (1 + s.c) / 2 / s.a0;
    q.b1 = -(1 + s.c) / s.a0;
    q.a1 = -2 * s.c / s.a0;
    q.a2 = (1 - s.alpha) / s.a0;
    return q;
}

void DJEqualizer::Filter::run(const float* input, float* output, std::int64_t frames) {
    const float b0 = static_cast<float>(section.b0), b1 = static_cast<float>(section.b1),
                b2 = static_cast<float>(section.b2), a1 = static_cast<float>(section.a1),
                a2 = static_cast<float>(section.a2);
    for (int stage = 0; stage < 2; ++stage) {
        // The second stage works in place on the first one's output; each sample is read before it
        // is overwritten.
        const float* in = stage == 0 ? input : output;
        float z1 = z[stage][0], z2 = z[stage][1];
        for (std::int64_t i = 0; i < frames; ++i) {
            const float x = in[i];
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            output[i] = y;
        }
        z[stage][0] = z1;
        z[stage][1] = z2;
    }
}

DJEqualizer::DJEqualizer(double sampleRate, std::int64_t maxFrames)
    : low(static_cast<size_t>(maxFrames), 0.0f), rest(static_cast<size_t>(maxFrames), 0.0f),
      mid(static_cast<size_t>(maxFrames), 0.0f), high(static_cast<size_t>(maxFrames), 0.0f) {
    // The upper crossover at 2500 Hz must lie below half the sample rate, so 5000 Hz itself is
    // refused.
    if (!(sampleRate > 0) || maxFrames < 0 || sampleRate <= 2 * 2500) std::abort();
    lowPass.section = Biquad::lowPass(250, sampleRate);
    restPass.section = Biquad::highPass(250, sampleRate);
    midPass.section = Biquad::lowPass(2500, sampleRate);
    highPass.section = Biquad::highPass(2500, sampleRate);
}

void DJEqualizer::split(const float* input, std::int64_t frames) {
    if (frames > static_cast<std::int64_t>(low.size())) std::abort();
    lowPass.run(input, low.data(), frames);
    restPass.run(input, rest.data(), frames);
    // Both filters below read `rest`, so restPass must have filled it for this block first.
    midPass.run(rest.data(), mid.data(), frames);
    highPass.run(rest.data(), high.data(), frames);
}
