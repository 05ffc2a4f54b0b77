#include "analysis/BandSignals.h"

#include "analysis/DSP.h"

#include <cmath>
#include <future>
#include <numbers>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

// A fourth-order filter: the section twice in cascade, both from rest.
class FourthOrder {
public:
    explicit FourthOrder(const Biquad& f) : f_(f) {}

    float step(float in) {
        const float first = section(in, x1_, x2_, y1_, y2_);
        return section(first, u1_, u2_, z1_, z2_);
    }

private:
    float section(float in, float& in1, float& in2, float& out1, float& out2) const {
        // The newest output enters last, so each sample waits on one multiply and one subtract
        // of the previous one rather than on the whole sum.
        const float rest = f_.b0 * in + f_.b1 * in1 + f_.b2 * in2 - f_.a2 * out2;
        const float out = rest - f_.a1 * out1;
        in2 = in1;
        in1 = in;
        out2 = out1;
        out1 = out;
        return out;
    }

    Biquad f_;
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;  // first section
    float u1_ = 0, u2_ = 0, z1_ = 0, z2_ = 0;  // second section
};

// Treats subnormal floats as zero while alive. Recursive filters ring down into subnormals in
// every quiet passage, where each operation would cost a hundred times more; values that small
// are far below anything the analysis can hear.
class FlushSubnormals {
public:
#if defined(__SSE__)
    FlushSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }  // flush-to-zero, denormals-are-zero
    ~FlushSubnormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#endif
};

std::vector<float> bandBuffer(std::size_t size) {
    std::vector<float> out;
    out.reserve(size);
    DSP::adviseHugePages(out);
    out.resize(size);
    return out;
}

// The filter runs on a local copy whose state stays in registers; the output is written through
// a pointer that aliases nothing else.
std::vector<float> filtered(std::span<const float> signal, const Biquad& f) {
    const FlushSubnormals flush;
    std::vector<float> out = bandBuffer(signal.size());
    FourthOrder filter(f);
    const float* in = signal.data();
    float* __restrict y = out.data();
    for (std::size_t n = 0; n < signal.size(); ++n) y[n] = filter.step(in[n]);
    return out;
}

}  // namespace

std::vector<float> BandSignals::lowPassed(std::span<const float> signal, double cornerHz, double sampleRate) {
    return filtered(signal, butterworth(Kind::lowPass, cornerHz, sampleRate));
}

std::vector<float> BandSignals::highPassed(std::span<const float> signal, double cornerHz, double sampleRate) {
    return filtered(signal, butterworth(Kind::highPass, cornerHz, sampleRate));
}

// The three chains of filters are independent: they run side by side.
BandSignals::BandSignals(std::vector<float> samples, double rate) : full(std::move(samples)), sampleRate(rate) {
    auto lowAndSub = std::async(std::launch::async, [this, rate] {
        low = lowPassed(full, 150, rate);
        sub = lowPassed(low, 90, rate);
    });
    auto midBand = std::async(std::launch::async, [this, rate] { mid = lowPassed(highPassed(full, 150, rate), 2500, rate); });
    high = highPassed(full, 2500, rate);
    lowAndSub.get();
    midBand.get();
}
