#include "analysis/TrackAnalyzer.h"

#include "analysis/AudioDecoder.h"
#include "analysis/BandSignals.h"
#include "analysis/BeatTracker.h"
#include "analysis/EnergyEstimator.h"
#include "analysis/KeyDetector.h"
#include "analysis/OnsetEnvelope.h"
#include "analysis/StructureAnalyzer.h"
#include "analysis/WaveformBuilder.h"

#include <future>
#include <optional>
#include <utility>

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

// Once the bands exist, the key (from the unfiltered samples), the waveform and the five onset
// envelopes depend on nothing else, so they are made side by side; beat tracking, structure
// and energy follow in order. The results are those of running everything in sequence.
TrackAnalysis analyze(std::vector<float> samples, bool needsKey, const AppConfig::Analysis& config) {
    const double fs = config.sampleRate;
    BandSignals bands(std::move(samples), fs);

    auto key = std::async(std::launch::async, [&]() -> std::optional<CamelotKey> {
        if (!needsKey) return std::nullopt;
        return KeyDetector::detect(bands.full, fs);
    });
    auto waveform = std::async(std::launch::async, [&] { return WaveformBuilder::build(bands, config.waveformPointsPerSecond); });
    auto punchEnvelope = std::async(std::launch::async, [&] {
        return OnsetEnvelope::amplitudeRise(BandSignals::lowPassed(bands.mid, punchCornerHz, fs), fs, envelopeHop, fastSmoothing);
    });
    auto fastEnvelopes = std::async(std::launch::async, [&] {
        return std::pair{OnsetEnvelope::amplitudeRise(bands.high, fs, envelopeHop, fastSmoothing),
                         OnsetEnvelope::amplitudeRise(bands.low, fs, envelopeHop, fastSmoothing)};
    });
    auto lowEnvelope = std::async(std::launch::async,
                                  [&] { return OnsetEnvelope::amplitudeRise(bands.low, fs, envelopeHop, slowSmoothing); });
    const OnsetEnvelope sub = OnsetEnvelope::amplitudeRise(bands.sub, fs, envelopeHop, slowSmoothing);
    // Nothing after the envelope reads the sub band: its samples (as many as the track's) go
    // now rather than with the others, which lowers what a dozen analyses at once hold.
    std::vector<float>().swap(bands.sub);
    const OnsetEnvelope low = lowEnvelope.get();

    const double coarse = BeatTracker::coarseTempo(sub, config.minBPM, config.maxBPM);
    TempoEstimate tempo = BeatTracker::refine(sub, low, coarse, refineSpan, refineStep);
    const OnsetEnvelope punch = punchEnvelope.get();
    const auto [click, body] = fastEnvelopes.get();
    tempo.phase = BeatTracker::correctedPhase(tempo, punch.values, click.values, body.values, sub.frameRate);

    StructureAnalyzer::Result structure = StructureAnalyzer::analyze(bands, sub, tempo, config.phraseBars);

    TrackAnalysis analysis;
    analysis.duration = double(bands.full.size()) / fs;
    const auto energyFeatures =
        EnergyEstimator::features(bands, structure.grid, std::int64_t(structure.kickPresence.size()));
    if (energyFeatures) analysis.detectedEnergy = EnergyEstimator::estimate(*energyFeatures);
    analysis.detectedKey = key.get();
    analysis.waveform = waveform.get();
    analysis.grid = structure.grid;
    analysis.sections = std::move(structure.sections);
    analysis.kickPresence = std::move(structure.kickPresence);
    return analysis;
}

}  // namespace TrackAnalyzer
