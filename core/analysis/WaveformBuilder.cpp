/*
 * Reduces each band signal to one byte per point. The point count is worked out once, from the
 * full signal, and used for all three bands, which gives them the equal lengths Waveform expects.
 * Each band is scaled by its own peaks, so equal bytes in two bands do not mean equal levels.
 */
#include "analysis/WaveformBuilder.h"

#include "analysis/DSP.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

namespace WaveformBuilder {

namespace {

std::vector<std::uint8_t> envelope(std::span<const float> band, double sampleRate, double pointsPerSecond,
                                   std::size_t points) {
    std::vector<float> peaks(points, 0);
    const auto sampleAt = [&](std::size_t point) {
        // Neighbouring stretches share this boundary, so none overlap or leave gaps: at 22050 Hz
        // and 100 points per second, point 1 covers samples 220 to 440.
        const double index = std::floor(sampleRate * double(point) / pointsPerSecond);
        // A band shorter than the full signal yields empty stretches, hence zero peaks, past its
        // end.
        return index >= double(band.size()) ? band.size() : static_cast<std::size_t>(std::max(index, 0.0));
    };
    for (std::size_t i = 0; i < points; ++i) {
        const std::size_t first = sampleAt(i);
        const std::size_t end = sampleAt(i + 1);
        float peak = 0;
        for (std::size_t s = first; s < end; ++s) peak = std::max(peak, std::abs(band[s]));
        peaks[i] = peak;
    }
    std::vector<std::uint8_t> bytes(points, 0);
    const float reference = DSP::percentile(peaks, 0.995);
    // Prevents a division by zero; the negated form also catches NaN.
    if (!(reference > 0)) return bytes;
    for (std::size_t i = 0; i < points; ++i)
        bytes[i] = static_cast<std::uint8_t>(std::min(std::round(peaks[i] / reference * 255.0f), 255.0f));
    return bytes;
}

}  // namespace

Waveform build(const BandSignals& bands, double pointsPerSecond) {
    const double seconds = bands.sampleRate > 0 ? double(bands.full.size()) / bands.sampleRate : 0;
    const double count = std::floor(pointsPerSecond * seconds);
    const std::size_t points = count > 0 ? static_cast<std::size_t>(count) : 0;
    Waveform waveform;
    waveform.pointsPerSecond = pointsPerSecond;
    waveform.low = envelope(bands.low, bands.sampleRate, pointsPerSecond, points);
    waveform.mid = envelope(bands.mid, bands.sampleRate, pointsPerSecond, points);
    waveform.high = envelope(bands.high, bands.sampleRate, pointsPerSecond, points);
    return waveform;
}

}  // namespace WaveformBuilder
