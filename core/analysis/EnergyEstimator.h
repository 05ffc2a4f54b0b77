#pragma once

#include "analysis/BandSignals.h"
#include "analysis/BeatGrid.h"

#include <cstdint>
#include <optional>

// Rates how energetic a track is, 1 to 10 (the scale of the energy tags carry): five features
// measured over the track's loudest bars mapped to a level by a fixed linear model.
//
// Pure functions; nothing here throws. Any thread.
namespace EnergyEstimator {

// Means over the loud bars (those within 6 dB of the 95th-percentile bar level).
struct Features {
    float loudness = 0;   // bar level of the whole signal, dB
    float bassRatio = 0;  // low band level minus the bar level, dB
    float highRatio = 0;  // high band level minus the bar level, dB
    float highFlux = 0;   // treble onset density: the high envelope's rise over its level
    float crest = 0;      // peak over RMS of the whole signal, dB

    bool operator==(const Features&) const = default;
};

// The features of the `barCount` bars laid from the grid's first downbeat at four beats per bar
// (a bar past the end uses the samples that exist); nullopt when there are no bars.
std::optional<Features> features(const BandSignals& bands, const BeatGrid& grid, std::int64_t barCount);

// The model's level for `features`, rounded half away from zero and kept within 1 … 10.
std::int64_t estimate(const Features& features);

}  // namespace EnergyEstimator
