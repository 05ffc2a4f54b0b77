/*
 * Turns band signals and a tempo into a bar grid, labelled sections and a kick share per bar.
 * `analyze` drives the chain: beat times are laid out, each beat is measured and given a kick
 * flag, levels are clamped, and the clamped beats choose the downbeat. Bars averaged from that
 * downbeat then choose the phrase offset, and both feed the labelling. The order matters because
 * later stages index the output of earlier ones: a different downbeat regroups the bars and so
 * moves phrases and sections. The functions share no mutable state.
 */
#include "analysis/StructureAnalyzer.h"

#include "analysis/DSP.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace StructureAnalyzer {

namespace {

constexpr int profileBins = 16;
constexpr float quietKickShare = 0.1f;     // of the 90th-percentile beat level
constexpr float flatTemplate = 0.3f;       // template contrast below which nothing is a kick
constexpr float kickLikeness = 0.55f;      // correlation with the template
constexpr float ownContrastShare = 0.5f;   // of the template contrast
constexpr float dynamicRangeDb = 30;
constexpr std::int64_t beatsPerBar = 4;
// Vectors compared on each side of a boundary: beats when seeking the downbeat, bars when seeking
// the phrase offset.
constexpr std::int64_t noveltyWindow = 4;
// Used on two scales: a bar counts as a kick bar from two kicks in its four beats, and a phrase
// needs the same share on average over its bars.
constexpr float kickShare = 0.5f;
constexpr float peakLoudnessDb = 3;
constexpr float peakBassDb = 4;
constexpr float buildupRiseDb = 2;

// The sample index of time `seconds`, cut into 0 … count.
std::size_t sampleIndex(double seconds, double rate, std::size_t count) {
    const double index = std::floor(seconds * rate);
    // Negated so that NaN gives 0 as well as negative times; both bounds are tested before the
    // cast, which is undefined for a double outside the integer's range.
    if (!(index > 0)) return 0;
    if (index >= double(count)) return count;
    return static_cast<std::size_t>(index);
}

float level(std::span<const float> signal, double rate, double start, double end) {
    const std::size_t first = sampleIndex(start, rate, signal.size());
    const std::size_t last = sampleIndex(end, rate, signal.size());
    // Equals 10·log10(1e-12), the floor used below, so an empty range reads the same as digital
    // silence. For scale, a constant amplitude of 0.1 has mean square 0.01 and gives −20 dB.
    if (first >= last) return -120;
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += double(signal[i]) * double(signal[i]);
    const double meanSquare = sum / double(last - first);
    return static_cast<float>(10 * std::log10(std::max(meanSquare, 1e-12)));
}

std::vector<float> vectorOf(const BeatFeatures& features) {
    return {features.loud, features.bass, features.mid, features.high, features.kick};
}

std::vector<std::vector<float>> vectorsOf(std::span<const BeatFeatures> features) {
    std::vector<std::vector<float>> vectors;
    vectors.reserve(features.size());
    for (const BeatFeatures& f : features) vectors.push_back(vectorOf(f));
    return vectors;
}

float mean(std::span<const float> values) {
    if (values.empty()) return 0;
    double sum = 0;
    for (float v : values) sum += v;
    return static_cast<float>(sum / double(values.size()));
}

template <typename Field>
float meanOver(std::span<const BeatFeatures> bars, std::int64_t from, std::int64_t to, Field field) {
    if (to <= from) return 0;
    double sum = 0;
    for (std::int64_t i = from; i < to; ++i) sum += bars[static_cast<std::size_t>(i)].*field;
    return static_cast<float>(sum / double(to - from));
}

// Bar indices where phrases start, closed by barCount. With 20 bars and phrases of 8, offset 3
// gives 0, 3, 11, 19, 20 and offset 0 gives 0, 8, 16, 20; starting at phraseBars in the second
// case avoids an empty phrase at 0. phraseBars must be positive or the loop does not advance,
// which is why `labelPhrases` clamps it first.
std::vector<std::int64_t> phraseBoundaries(std::int64_t barCount, std::int64_t phraseBars, std::int64_t phraseOffset) {
    std::vector<std::int64_t> boundaries{0};
    for (std::int64_t s = phraseOffset > 0 ? phraseOffset : phraseBars; s < barCount; s += phraseBars)
        boundaries.push_back(s);
    boundaries.push_back(barCount);
    return boundaries;
}

Phrase phraseOf(std::span<const BeatFeatures> bars, std::int64_t a, std::int64_t b) {
    Phrase phrase;
    phrase.bars = {a, b};
    phrase.kick = meanOver(bars, a, b, &BeatFeatures::kick);
    phrase.loud = meanOver(bars, a, b, &BeatFeatures::loud);
    phrase.bass = meanOver(bars, a, b, &BeatFeatures::bass);
    const std::int64_t length = b - a;
    // An odd length leaves its middle bar out: 5 bars compare the first 2 with the last 2. A
    // single bar is compared with itself, so its rise is 0 and it can never become a buildup.
    const std::int64_t half = length < 2 ? 1 : length / 2;
    const float loudRise = meanOver(bars, b - half, b, &BeatFeatures::loud) - meanOver(bars, a, a + half, &BeatFeatures::loud);
    const float highRise = meanOver(bars, b - half, b, &BeatFeatures::high) - meanOver(bars, a, a + half, &BeatFeatures::high);
    phrase.rise = std::max(loudRise, highRise);
    return phrase;
}

}  // namespace

Result analyze(const BandSignals& bands, const OnsetEnvelope& sub, const TempoEstimate& tempo, std::int64_t phraseBars) {
    const double period = 60.0 / tempo.bpm;
    const double duration = bands.sampleRate > 0 ? double(bands.full.size()) / bands.sampleRate : 0;
    std::vector<double> beatTimes;
    for (std::int64_t k = 0;; ++k) {
        const double t = tempo.phase + double(k) * period;
        // Strict, so a beat with exactly one period left is not taken: at 120 bpm, phase 0 and 10
        // s of audio, t must stay below 9.5, which gives 19 beats.
        if (!(t < duration - period)) break;
        beatTimes.push_back(t);
    }
    // Clamping comes before both the novelty search and the averaging into bars, so one silent
    // beat at −120 dB cannot drag down the mean of its bar.
    const std::vector<BeatFeatures> beats = clampedToDynamicRange(measureBeats(bands, sub, beatTimes, period));
    const std::int64_t downbeat = bestOffset(vectorsOf(beats), beatsPerBar, noveltyWindow);
    const std::vector<BeatFeatures> bars = groupIntoBars(beats, downbeat);
    // At least two whole phrases are needed before an offset is sought: 16 bars for phrases of 8.
    // With fewer, phrases start at bar 0.
    const std::int64_t phraseOffset = std::int64_t(bars.size()) >= 2 * phraseBars
                                          ? bestOffset(vectorsOf(bars), phraseBars, noveltyWindow)
                                          : 0;
    Result result;
    // The grid starts at the downbeat, not at the first beat: at 120 bpm with phase 0.2 s and
    // downbeat 3 it starts at 0.2 + 3 × 0.5 = 1.7 s, the start of bar 0.
    result.grid = BeatGrid{tempo.bpm, tempo.phase + period * double(downbeat), phraseOffset, tempo.confidence};
    result.sections = labelPhrases(bars, phraseBars, phraseOffset);
    result.kickPresence.reserve(bars.size());
    for (const BeatFeatures& bar : bars) result.kickPresence.push_back(bar.kick);
    return result;
}

// Bass is taken from the second half of the beat, so a short kick at the beat's start adds little
// to it and the kick flag carries that information separately.
std::vector<BeatFeatures> measureBeats(const BandSignals& bands, const OnsetEnvelope& sub,
                                       std::span<const double> beatTimes, double period) {
    const std::vector<bool> kicks = detectKicks(sub, beatTimes, period);
    const double fs = bands.sampleRate;
    std::vector<BeatFeatures> beats;
    beats.reserve(beatTimes.size());
    for (std::size_t k = 0; k < beatTimes.size(); ++k) {
        const double t = beatTimes[k];
        beats.push_back(BeatFeatures{
            .loud = level(bands.full, fs, t, t + period),
            .bass = level(bands.low, fs, t + period / 2, t + period),
            .mid = level(bands.mid, fs, t, t + period),
            .high = level(bands.high, fs, t, t + period),
            .kick = kicks[k] ? 1.0f : 0.0f,
        });
    }
    return beats;
}

// Works in two passes, because the template needs the whole track: first each beat is reduced to a
// 16-bin profile and the loud ones are averaged into a template, then each loud beat is compared
// with that template.
std::vector<bool> detectKicks(const OnsetEnvelope& sub, std::span<const double> beatTimes, double period) {
    using Profile = std::array<float, profileBins>;
    const std::span<const float> level = sub.level;
    const double r = sub.frameRate;
    const std::size_t count = beatTimes.size();
    std::vector<Profile> profiles(count);
    std::vector<float> means(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // The time is already multiplied by the frame rate here, hence the rate of 1; the call
        // only floors and cuts the index to the envelope.
        const std::size_t a = sampleIndex(r * beatTimes[i], 1, level.size());
        const std::size_t e = sampleIndex(r * (beatTimes[i] + period), 1, level.size());
        Profile& profile = profiles[i];
        profile.fill(0);
        if (a < e) {
            std::array<double, profileBins> sums{};
            std::array<std::size_t, profileBins> frames{};
            for (std::size_t j = a; j < e; ++j) {
                // Spreads the beat's frames evenly over the bins: in a beat of 40 frames, frame 20
                // falls in bin 20 × 16 / 40 = 8. A beat of fewer than 16 frames leaves some bins
                // without frames, and those stay 0.
                const std::size_t bin = std::min<std::size_t>((j - a) * profileBins / (e - a), profileBins - 1);
                sums[bin] += level[j];
                ++frames[bin];
            }
            for (int b = 0; b < profileBins; ++b)
                profile[b] = frames[b] > 0 ? static_cast<float>(sums[b] / double(frames[b])) : 0.0f;
        }
        means[i] = mean(profile);
    }
    std::vector<bool> kicks(count, false);
    const float threshold = quietKickShare * DSP::percentile(means, 0.9);
    std::vector<bool> loud(count, false);
    std::vector<Profile> normalised(count);
    Profile template_{};
    std::size_t loudCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The second test matters when the threshold is 0, as in a silent envelope: it keeps a
        // mean of 0 from being used as a divisor below.
        if (!(means[i] > threshold && means[i] > 0)) continue;
        loud[i] = true;
        ++loudCount;
        for (int b = 0; b < profileBins; ++b) {
            // Dividing by the beat's own mean removes its loudness, so loud beats weigh equally in
            // the template and contrasts are measured in multiples of the mean.
            normalised[i][b] = profiles[i][b] / means[i];
            template_[b] += normalised[i][b];
        }
    }
    if (loudCount == 0) return kicks;
    for (float& value : template_) value /= float(loudCount);
    const auto contrast = [](const Profile& p) {
        const auto [low, high] = std::minmax_element(p.begin(), p.end());
        return *high - *low;
    };
    const float templateContrast = contrast(template_);
    if (templateContrast < flatTemplate) return kicks;
    for (std::size_t i = 0; i < count; ++i) {
        // Correlation ignores the size of the swing, so a faint ripple of the right shape would
        // pass it alone; the contrast test rejects that. With a template contrast of 1.2, a beat
        // needs at least 0.6.
        kicks[i] = loud[i] && correlation(normalised[i], template_) >= kickLikeness &&
                   contrast(normalised[i]) >= ownContrastShare * templateContrast;
    }
    return kicks;
}

float correlation(std::span<const float> a, std::span<const float> b) {
    if (a.empty()) return 0;
    const double meanA = mean(a);
    const double meanB = mean(b);
    double product = 0, squaresA = 0, squaresB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] - meanA;
        const double db = b[i] - meanB;
        product += da * db;
        squaresA += da * da;
        squaresB += db * db;
    }
    // A flat array has no variation to correlate and would make the divisor zero.
    if (!(squaresA > 0) || !(squaresB > 0)) return 0;
    return static_cast<float>(product / std::sqrt(squaresA * squaresB));
}

std::vector<BeatFeatures> clampedToDynamicRange(std::vector<BeatFeatures> beats) {
    for (float BeatFeatures::*field : {&BeatFeatures::loud, &BeatFeatures::bass, &BeatFeatures::mid, &BeatFeatures::high}) {
        std::vector<float> values;
        values.reserve(beats.size());
        for (const BeatFeatures& beat : beats) values.push_back(beat.*field);
        // With a 95th percentile of −10 dB the floor is −40 dB, so a gap at −120 dB is raised to
        // −40 and louder beats keep their level.
        const float floor = DSP::percentile(values, 0.95) - dynamicRangeDb;
        for (BeatFeatures& beat : beats) beat.*field = std::max(beat.*field, floor);
    }
    return beats;
}

std::int64_t bestOffset(const std::vector<std::vector<float>>& vectors, std::int64_t groupSize, std::int64_t window) {
    const std::int64_t count = std::int64_t(vectors.size());
    // Also keeps `front()` from being called on an empty list.
    if (count <= 2 * window || groupSize < 1 || window < 1) return 0;
    const std::size_t dimensions = vectors.front().size();
    std::vector<double> novelty(static_cast<std::size_t>(count), 0);
    // Only boundaries with a full window on both sides are scored; the rest keep novelty 0 and so
    // cannot be peaks.
    for (std::int64_t i = window; i <= count - window; ++i) {
        double distance = 0;
        for (std::size_t d = 0; d < dimensions; ++d) {
            double before = 0, after = 0;
            for (std::int64_t j = i - window; j < i; ++j) before += vectors[std::size_t(j)][d];
            for (std::int64_t j = i; j < i + window; ++j) after += vectors[std::size_t(j)][d];
            distance += std::abs(before / double(window) - after / double(window));
        }
        novelty[std::size_t(i)] = distance;
    }
    std::vector<double> buckets(static_cast<std::size_t>(groupSize), 0);
    for (std::int64_t k = 0; k < count; ++k) {
        const double value = novelty[std::size_t(k)];
        if (!(value > 0)) continue;
        bool peak = true;
        // A peak must be strictly greater than its neighbours up to two places away, so a plateau
        // of equal values counts for nothing. With groups of 8, a peak at index 35 adds its height
        // to bucket 3.
        for (std::int64_t m = std::max<std::int64_t>(0, k - 2); m <= std::min(count - 1, k + 2); ++m)
            if (m != k && !(value > novelty[std::size_t(m)])) peak = false;
        if (peak) buckets[std::size_t(k % groupSize)] += value;
    }
    std::int64_t best = 0;
    for (std::int64_t b = 1; b < groupSize; ++b)
        if (buckets[std::size_t(b)] > buckets[std::size_t(best)]) best = b;
    return best;
}

std::vector<BeatFeatures> groupIntoBars(std::span<const BeatFeatures> beats, std::int64_t firstDownbeat) {
    std::vector<BeatFeatures> bars;
    const std::int64_t count = std::int64_t(beats.size());
    // With 11 beats and downbeat 2, bars start at beats 2 and 6; a bar at 10 would need beats up
    // to 13, so beats 0, 1 and 10 are left out.
    for (std::int64_t start = std::max<std::int64_t>(firstDownbeat, 0); start + beatsPerBar <= count; start += beatsPerBar) {
        BeatFeatures bar;
        for (std::int64_t j = start; j < start + beatsPerBar; ++j) {
            const BeatFeatures& beat = beats[std::size_t(j)];
            bar.loud += beat.loud;
            bar.bass += beat.bass;
            bar.mid += beat.mid;
            bar.high += beat.high;
            bar.kick += beat.kick;
        }
        for (float BeatFeatures::*field : {&BeatFeatures::loud, &BeatFeatures::bass, &BeatFeatures::mid,
                                           &BeatFeatures::high, &BeatFeatures::kick})
            bar.*field /= float(beatsPerBar);
        bars.push_back(bar);
    }
    return bars;
}

std::vector<Section> labelPhrases(std::span<const BeatFeatures> bars, std::int64_t phraseBars, std::int64_t phraseOffset) {
    const std::int64_t barCount = std::int64_t(bars.size());
    if (barCount == 0) return {};
    phraseBars = std::max<std::int64_t>(phraseBars, 1);
    const std::vector<std::int64_t> boundaries = phraseBoundaries(barCount, phraseBars, phraseOffset);
    std::vector<Phrase> phrases;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) phrases.push_back(phraseOf(bars, boundaries[i], boundaries[i + 1]));

    std::vector<float> kickLoud, kickBass;
    for (const BeatFeatures& bar : bars) {
        if (bar.kick < kickShare) continue;
        kickLoud.push_back(bar.loud);
        kickBass.push_back(bar.bass);
    }
    // Without kick bars these lists are empty, but the result then has no effect: a phrase
    // averaging at least the kick share must contain a bar that reaches it, so no phrase passes
    // the kick test below.
    const float peakLoud = DSP::percentile(kickLoud, 0.9);
    const float peakBass = DSP::percentile(kickBass, 0.9);

    const std::size_t count = phrases.size();
    std::vector<bool> peak(count);
    std::vector<Phase> labels(count);
    std::optional<std::size_t> first, last;
    for (std::size_t j = 0; j < count; ++j) {
        const Phrase& p = phrases[j];
        peak[j] = p.kick >= kickShare && p.loud >= peakLoud - peakLoudnessDb && p.bass >= peakBass - peakBassDb;
        // A provisional label, which survives when the track has no peak, and for phrases between
        // the first and last peak that are not peaks or buildups.
        labels[j] = p.kick >= kickShare ? Phase::groove : Phase::breakdown;
        if (peak[j]) {
            if (!first) first = j;
            last = j;
        }
    }
    if (first) {
        for (std::size_t j = 0; j < *first; ++j) labels[j] = Phase::intro;
        for (std::size_t j = *last + 1; j < count; ++j) labels[j] = Phase::outro;
        // Starts at 0 rather than at the first peak, so a rising phrase just before that peak
        // changes from intro to buildup. It must run before the next loop, which reads these
        // labels.
        for (std::size_t j = 0; j < *last; ++j)
            if (!peak[j] && peak[j + 1] && phrases[j].rise >= buildupRiseDb) labels[j] = Phase::buildup;
        // Goes forward because each peak depends on the final label before it: a drop passes on to
        // the peaks directly after it. Quiet, rising, peak, peak, kickless without a rise, peak,
        // quiet becomes intro, buildup, drop, drop, breakdown, drop, outro. A first peak straight
        // after an intro is a groove.
        for (std::size_t j = *first; j <= *last; ++j) {
            if (!peak[j]) continue;
            if (j == 0) {
                labels[j] = Phase::groove;
                continue;
            }
            const Phase before = labels[j - 1];
            labels[j] = before == Phase::buildup || before == Phase::drop || before == Phase::breakdown ? Phase::drop
                                                                                                         : Phase::groove;
        }
    }

    std::vector<Section> sections;
    for (std::size_t j = 0; j < count; ++j) {
        // Phrases adjoin one another, so extending the end is enough to merge, and the sections
        // cover bar 0 to the last bar without gaps.
        if (!sections.empty() && sections.back().phase == labels[j]) {
            sections.back().endBar = phrases[j].bars.upperBound;
        } else {
            sections.push_back(Section{labels[j], phrases[j].bars.lowerBound, phrases[j].bars.upperBound});
        }
    }
    return sections;
}

}  // namespace StructureAnalyzer
