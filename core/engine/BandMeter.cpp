#include "engine/BandMeter.h"

#include "platform/Decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what, double value) {
    std::fprintf(stderr, "BandMeter: %s (%s)\n", what, Decimal::shortest(value).c_str());
    std::abort();
}

}  // namespace

BandMeter::BandMeter(double sampleRate) : fft_(size), window_(size), windowed_(size) {
    const double binWidth = sampleRate / size;
    if (!(binWidth > 0) || !std::isfinite(binWidth)) fault("sample rate must be above 0", sampleRate);
    const auto a = static_cast<int>(std::lround(200 / binWidth));
    const auto b = static_cast<int>(std::lround(4000 / binWidth));
    if (a <= 0 || b < a || b > size / 2) fault("sample rate leaves a band empty", sampleRate);
    bins_ = {Bins{1, a}, Bins{a, b}, Bins{b, size / 2}};

    // The denormalised Hann window (period 2048, not 2047), whose mean square is 0.375.
    double meanSquare = 0;
    for (int n = 0; n < size; ++n) {
        window_[static_cast<size_t>(n)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * n / size));
        meanSquare += double(window_[static_cast<size_t>(n)]) * window_[static_cast<size_t>(n)];
    }
    meanSquare /= size;
    // The power spectrum is of twice the plain DFT, so a band's sum is 4 × Σ|X_k|²; with
    // Parseval over the one-sided spectrum this turns into the windowed mean square, and the
    // window's own mean square takes it back to the signal's.
    scale_ = static_cast<float>(1 / (meanSquare * 2.0 * size * size));
}

FeedLevels BandMeter::levels(std::span<const float> samples) {
    if (samples.size() != static_cast<size_t>(size)) fault("levels need exactly 2048 samples", double(samples.size()));
    for (size_t n = 0; n < windowed_.size(); ++n) windowed_[n] = samples[n] * window_[n];
    const std::vector<float> power = fft_.powerSpectrum(windowed_);
    std::array<float, 3> level{};
    for (size_t band = 0; band < bins_.size(); ++band) {
        double sum = 0;
        for (int k = bins_[band].lower; k < bins_[band].upper; ++k) sum += power[static_cast<size_t>(k)];
        level[band] = static_cast<float>(std::sqrt(scale_ * sum));
    }
    return FeedLevels{level[0], level[1], level[2]};
}
