#pragma once

#include "analysis/BandSignals.h"
#include "analysis/Waveform.h"

// Builds the three-band overview the timeline and decks draw.
namespace WaveformBuilder {

// ⌊pointsPerSecond × duration⌋ points per band (low, mid, high): each point the largest absolute
// sample of its stretch of the band, scaled so the band's 99.5th-percentile peak is 255 (louder
// peaks clip); a silent band is all zeros. Pure; any thread.
Waveform build(const BandSignals& bands, double pointsPerSecond);

}  // namespace WaveformBuilder
