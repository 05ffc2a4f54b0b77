#include "analysis/TrackAnalyzer.h"

#include "analysis/AudioDecoder.h"
#include "analysis/BandSignals.h"
#include "analysis/BeatTracker.h"
#include "analysis/EnergyEstimator.h"
#include "analysis/KeyDetector.h"
#include "analysis/OnsetEnvelope.h"
#include "analysis/StructureAnalyzer.h"
#include "analysis/WaveformBuilder.h"

namespace TrackAnalyzer {

namespace {

constexpr int envelopeHop = 64;
constexpr int slowSmoothing = 8;  // frames: the sub and low envelopes that carry the tempo
constexpr int fastSmoothing = 2;  // frames: the envelopes that place onsets within the beat
constexpr double punchCornerHz = 400;
constexpr double refineSpan = 0.15;
constexpr double refineStep = 0.001;

}  // namespace

TrackAnalysis analyze(const FileUrl& url, bool needsKey, const AppConfig::Analysis& config) {
    return analyze(AudioDecoder::decodeMono(url.text(), config.sampleRate), needsKey, config);
}

TrackAnalysis analyze(std::vector<float> samples, bool needsKey, const AppConfig::Analysis& config) {
    const double fs = config.sampleRate;
    const BandSignals bands(std::move(samples), fs);

    const OnsetEnvelope sub = OnsetEnvelope::amplitudeRise(bands.sub, fs, envelopeHop, slowSmoothing);
    const OnsetEnvelope low = OnsetEnvelope::amplitudeRise(bands.low, fs, envelopeHop, slowSmoothing);
    const OnsetEnvelope punch =
        OnsetEnvelope::amplitudeRise(BandSignals::lowPassed(bands.mid, punchCornerHz, fs), fs, envelopeHop, fastSmoothing);
    const OnsetEnvelope click = OnsetEnvelope::amplitudeRise(bands.high, fs, envelopeHop, fastSmoothing);
    const OnsetEnvelope body = OnsetEnvelope::amplitudeRise(bands.low, fs, envelopeHop, fastSmoothing);

    const double coarse = BeatTracker::coarseTempo(sub, config.minBPM, config.maxBPM);
    TempoEstimate tempo = BeatTracker::refine(sub, low, coarse, refineSpan, refineStep);
    tempo.phase = BeatTracker::correctedPhase(tempo, punch.values, click.values, body.values, sub.frameRate);

    StructureAnalyzer::Result structure = StructureAnalyzer::analyze(bands, sub, tempo, config.phraseBars);

    TrackAnalysis analysis;
    analysis.duration = double(bands.full.size()) / fs;
    if (needsKey) analysis.detectedKey = KeyDetector::detect(bands.full, fs);  // the unfiltered samples
    const auto energyFeatures =
        EnergyEstimator::features(bands, structure.grid, std::int64_t(structure.kickPresence.size()));
    if (energyFeatures) analysis.detectedEnergy = EnergyEstimator::estimate(*energyFeatures);
    analysis.waveform = WaveformBuilder::build(bands, config.waveformPointsPerSecond);
    analysis.grid = structure.grid;
    analysis.sections = std::move(structure.sections);
    analysis.kickPresence = std::move(structure.kickPresence);
    return analysis;
}

}  // namespace TrackAnalyzer
