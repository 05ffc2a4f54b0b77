/*
 * Measures a track's loud bars and weighs five averages into a level from 1 to 10. `features` goes
 * over the bars twice, because which bars are loud is known only once all their levels have been
 * measured. The beat grid's times become index ranges through `rangeOf`, and `level` turns a range
 * into dB. `estimate` then needs nothing but the resulting averages.
 */
#include "analysis/EnergyEstimator.h"

#include "analysis/DSP.h"
#include "analysis/OnsetEnvelope.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace EnergyEstimator {

namespace {

constexpr float loudBarsDb = 6;

struct Range {
    std::size_t first = 0;
    std::size_t end = 0;
    bool empty() const { return first >= end; }
};

// The range is half-open, so neighbouring bars share a boundary index and no sample counts twice.
// At a rate of 100 with 250 values, 1 s to 3 s gives 100 to 250, cut at the end of the data.
Range rangeOf(double start, double end, double rate, std::size_t count) {
    const auto index = [&](double seconds) -> std::size_t {
        const double i = std::floor(seconds * rate);
        // The negated test also sends NaN to 0, and it comes before the cast because converting a
        // negative double to an unsigned type is undefined.
        if (!(i > 0)) return 0;
        return i >= double(count) ? count : static_cast<std::size_t>(i);
    };
    return {index(start), index(end)};
}

float level(std::span<const float> signal, Range range) {
    if (range.empty()) return -120;
    double sum = 0;
    for (std::size_t i = range.first; i < range.end; ++i) sum += double(signal[i]) * double(signal[i]);
    // The 1e-12 floor keeps the logarithm away from 0 and equals −120 dB, the value given for an
    // empty range.
    return static_cast<float>(10 * std::log10(std::max(sum / double(range.end - range.first), 1e-12)));
}

}  // namespace

std::optional<Features> features(const BandSignals& bands, const BeatGrid& grid, std::int64_t barCount) {
    if (barCount <= 0) return std::nullopt;
    const double fs = bands.sampleRate;
    const std::size_t bars = static_cast<std::size_t>(barCount);
    std::vector<double> starts(bars), ends(bars);
    std::vector<float> barLevel(bars);
    for (std::size_t k = 0; k < bars; ++k) {
        starts[k] = grid.barStart(static_cast<std::int64_t>(k));
        ends[k] = grid.barStart(static_cast<std::int64_t>(k) + 1);
        barLevel[k] = level(bands.full, rangeOf(starts[k], ends[k], fs, bands.full.size()));
    }
    // A percentile keeps a few outlier bars from setting the threshold: of 100 bars it takes index
    // 94, so the five above it have no say.
    const float loudest = DSP::percentile(barLevel, 0.95);
    const OnsetEnvelope highEnvelope = OnsetEnvelope::amplitudeRise(bands.high, fs, 64, 8);
    const double r = highEnvelope.frameRate;

    double loudness = 0, bassRatio = 0, highRatio = 0, highFlux = 0, crest = 0;
    std::size_t loudBars = 0;
    for (std::size_t k = 0; k < bars; ++k) {
        if (!(barLevel[k] >= loudest - loudBarsDb)) continue;
        ++loudBars;
        loudness += barLevel[k];
        // Subtracting dB levels gives a ratio that does not depend on the track's gain: a band at
        // −20 dB in a bar at −12 dB adds −8.
        bassRatio += level(bands.low, rangeOf(starts[k], ends[k], fs, bands.low.size())) - barLevel[k];
        highRatio += level(bands.high, rangeOf(starts[k], ends[k], fs, bands.high.size())) - barLevel[k];

        // The envelope has one frame per 64 samples, so its ranges use its own rate `r` instead of
        // `fs`.
        const Range frames = rangeOf(starts[k], ends[k], r, highEnvelope.values.size());
        double rise = 0, levelSum = 0;
        for (std::size_t j = frames.first; j < frames.end; ++j) {
            rise += highEnvelope.values[j];
            levelSum += highEnvelope.level[j];
        }
        // A bar without treble adds 0 but still counts in the mean.
        if (!frames.empty() && levelSum > 0) highFlux += rise / levelSum;

        const Range samples = rangeOf(starts[k], ends[k], fs, bands.full.size());
        if (!samples.empty()) {
            float peak = 0;
            for (std::size_t i = samples.first; i < samples.end; ++i) peak = std::max(peak, std::abs(bands.full[i]));
            crest += 10 * std::log10(std::max(double(peak) * double(peak), 1e-12)) - barLevel[k];
        }
    }
    if (loudBars == 0) return std::nullopt;
    const double n = double(loudBars);
    return Features{float(loudness / n), float(bassRatio / n), float(highRatio / n), float(highFlux / n),
                    float(crest / n)};
}

std::int64_t estimate(const Features& f) {
    // Loudness −10, bass −4, high −12, flux 0.1 and crest 12 give about 6.13, so level 6.
    const float value = 10.2515f + 0.0968f * f.loudness + 0.0663f * f.bassRatio + 0.0774f * f.highRatio -
                        9.9858f * f.highFlux - 0.0802f * f.crest;
    const float rounded = std::round(value);
    if (!(rounded >= 1)) return 1;
    if (rounded > 10) return 10;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace EnergyEstimator
