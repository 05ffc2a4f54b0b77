#pragma once

#include "analysis/TrackAnalysis.h"
#include "config/AppConfig.h"
#include "config/FileUrl.h"

#include <vector>

// Runs the whole analysis of one track and assembles its TrackAnalysis: band signals and onset
// envelopes, tempo and beat phase, song structure and kicks, key (only when asked for), energy
// and the three-band waveform. The analysis pipeline calls it for every track the cache does not
// hold.
//
// Pure and synchronous, without shared state: tracks are analysed in parallel, each call on its
// own thread with its own data.
namespace TrackAnalyzer {

// Decodes `url` to one channel at `config.sampleRate` (medium resampling quality, exactly as
// AudioDecoder::decodeMono) and analyses the samples. Throws the reader's failure to open,
// AudioDecoderError, or BeatTracker::Failure(noRhythmicContent).
TrackAnalysis analyze(const FileUrl& url, bool needsKey, const AppConfig::Analysis& config);

// The analysis of mono `samples` taken at `config.sampleRate`. The key is detected only when
// `needsKey`; every other field is the same either way. Throws
// BeatTracker::Failure(noRhythmicContent) when no tempo can be found, before any structure, key,
// energy or waveform work; everything else degrades (no key, no energy, no sections) instead.
TrackAnalysis analyze(std::vector<float> samples, bool needsKey, const AppConfig::Analysis& config);

}  // namespace TrackAnalyzer
