#include "analysis/BandSignals.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

// One second-order section: y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2].
struct Biquad {
    float b0, b1, b2, a1, a2;
};

enum class Kind { lowPass, highPass };

// Butterworth (Q = 1/√2) coefficients, normalised by a0.
Biquad butterworth(Kind kind, double cornerHz, double sampleRate) {
    const double w0 = 2.0 * std::numbers::pi * cornerHz / sampleRate;
    const double cosW0 = std::cos(w0);
    const double alpha = std::sin(w0) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    const double a1 = -2.0 * cosW0 / a0;
    const double a2 = (1.0 - alpha) / a0;
    if (kind == Kind::lowPass) {
        const double b = (1.0 - cosW0) / 2.0 / a0;
        return {float(b), float(2.0 * b), float(b), float(a1), float(a2)};
    }
    const double b = (1.0 + cosW0) / 2.0 / a0;
    return {float(b), float(-2.0 * b), float(b), float(a1), float(a2)};
}

// Runs the section twice in cascade over the whole signal, both sections from rest.
std::vector<float> fourthOrder(std::span<const float> x, const Biquad& f) {
    std::vector<float> y(x.size());
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // first section's history
    float z1 = 0, z2 = 0;                  // second section's output history (its input is y)
    float u1 = 0, u2 = 0;                  // second section's input history
    for (std::size_t n = 0; n < x.size(); ++n) {
        const float in = x[n];
        const float first = f.b0 * in + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = first;
        const float second = f.b0 * first + f.b1 * u1 + f.b2 * u2 - f.a1 * z1 - f.a2 * z2;
        u2 = u1;
        u1 = first;
        z2 = z1;
        z1 = second;
        y[n] = second;
    }
    return y;
}

}  // namespace

std::vector<float> BandSignals::lowPassed(std::span<const float> signal, double cornerHz, double sampleRate) {
    return fourthOrder(signal, butterworth(Kind::lowPass, cornerHz, sampleRate));
}

std::vector<float> BandSignals::highPassed(std::span<const float> signal, double cornerHz, double sampleRate) {
    return fourthOrder(signal, butterworth(Kind::highPass, cornerHz, sampleRate));
}

BandSignals::BandSignals(std::vector<float> samples, double rate) : full(std::move(samples)), sampleRate(rate) {
    low = lowPassed(full, 150, rate);
    sub = lowPassed(low, 90, rate);
    mid = lowPassed(highPassed(full, 150, rate), 2500, rate);
    high = highPassed(full, 2500, rate);
}
