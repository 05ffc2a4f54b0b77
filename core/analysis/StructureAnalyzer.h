#pragma once

#include "analysis/BandSignals.h"
#include "analysis/BeatGrid.h"
#include "analysis/OnsetEnvelope.h"
#include "analysis/Section.h"
#include "analysis/TempoEstimate.h"

#include <cstdint>
#include <span>
#include <vector>

// Turns a tempo and beat phase into a track's bar grid and song structure: beats laid at the
// tempo, a kick decision per beat, each beat's loudness in four bands, the downbeat (which beat
// of four starts the bars), the phrase offset (which bar starts the phrases), bars averaged
// from beats, and the phrases labelled intro, groove, buildup, drop, breakdown or outro.
// Bars count from the first downbeat.
//
// Pure functions on the caller's data; nothing here throws. Any thread.
namespace StructureAnalyzer {

// The features of one beat or of one bar. Levels are dB (10·log10 of a mean square floored at
// 10⁻¹²; an empty range is −120 dB).
struct BeatFeatures {
    float loud = 0;  // whole signal
    float bass = 0;  // low band, second half of the beat only
    float mid = 0;
    float high = 0;
    float kick = 0;  // a beat: 1 with a kick, else 0; a bar: the share of its beats with one

    bool operator==(const BeatFeatures&) const = default;
};

// A half-open run of bar indices.
struct BarRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    bool operator==(const BarRange&) const = default;
};

// One phrase of bars and what the labelling reads of it.
struct Phrase {
    BarRange bars;
    float kick = 0;  // mean kick share of its bars
    float loud = 0;  // mean loudness, dB
    float bass = 0;  // mean bass level, dB
    float rise = 0;  // dB by which its last half is louder or brighter than its first

    bool operator==(const Phrase&) const = default;
};

// What the structure analysis fills into a track's analysis.
struct Result {
    BeatGrid grid;
    std::vector<Section> sections;
    std::vector<float> kickPresence;  // one per bar from the first downbeat

    bool operator==(const Result&) const = default;
};

// The structure of the track in `bands` at the tempo and (already corrected) phase of `tempo`.
// `sub` is the sub-bass envelope (its `level` and `frameRate` are read). Beats lie at
// phase + k·period for as long as a whole period of audio follows them. `phraseBars` ≥ 1.
// Too short a track gives no bars, no sections and offsets 0; the grid still carries the
// tempo, the phase as first downbeat and the confidence.
Result analyze(const BandSignals& bands, const OnsetEnvelope& sub, const TempoEstimate& tempo,
               std::int64_t phraseBars);

// One feature record per beat time (seconds): levels of `full`, `low` (second half of the beat),
// `mid` and `high` over [t, t + period), ranges cut at the start and end of the signals, and the
// kick flag of `detectKicks`.
std::vector<BeatFeatures> measureBeats(const BandSignals& bands, const OnsetEnvelope& sub,
                                       std::span<const double> beatTimes, double period);

// Whether a kick sounds on each beat: beats loud enough in the sub envelope whose 16-bin level
// profile over the beat follows the track's common beat profile and has enough contrast. When
// that common profile is nearly flat (contrast below 0.3) no beat has a kick.
std::vector<bool> detectKicks(const OnsetEnvelope& sub, std::span<const double> beatTimes, double period);

// The Pearson correlation of the first a.size() values of `a` and `b` (b holds at least as
// many), each mean taken over its own whole array; 0 for an empty `a` or a flat array.
float correlation(std::span<const float> a, std::span<const float> b);

// Each level raised to at least its 95th percentile over all beats minus 30 dB, so silent gaps
// do not dominate the novelty; kick flags are unchanged.
std::vector<BeatFeatures> clampedToDynamicRange(std::vector<BeatFeatures> beats);

// Which offset 0 … groupSize − 1 the changes in `vectors` (all of one length) fall on: the
// peaks of the L1 distance between the means of the `window` vectors before and after each
// boundary, summed per boundary index modulo `groupSize`. Ties and no peaks give the lowest
// offset; 2 × window vectors or fewer give 0.
std::int64_t bestOffset(const std::vector<std::vector<float>>& vectors, std::int64_t groupSize, std::int64_t window);

// Bars of four beats starting at beat `firstDownbeat`, each field the mean over its beats; beats
// before it and an incomplete last bar are dropped.
std::vector<BeatFeatures> groupIntoBars(std::span<const BeatFeatures> beats, std::int64_t firstDownbeat);

// Cuts `bars` into phrases of `phraseBars` (≥ 1) starting at `phraseOffset` (the bars before it
// form a shorter first phrase), labels each and merges neighbouring equal labels into sections.
// Phrases with kicks nearly as loud and bass-heavy as the loudest kick bars are peaks: before
// the first is intro, after the last outro, a rising phrase into a peak is a buildup, and a peak
// after a buildup, breakdown or drop is a drop. No bars give no sections.
std::vector<Section> labelPhrases(std::span<const BeatFeatures> bars, std::int64_t phraseBars,
                                  std::int64_t phraseOffset);

}  // namespace StructureAnalyzer
