/*
 * Estimates a track's tempo and the time of its beats from onset envelopes. `coarseTempo` scans a
 * range for the rough tempo, and `refine` searches finely around a given tempo and then has
 * `kickPhase` place the beat within the period. `correctedPhase` moves that beat earlier when
 * `punchLead` or `clickLead` finds that the drum really starts before it. Nearly all of this works
 * by folding the track over one beat, so that what repeats at the tempo piles up in the same bins.
 * Phases and leads are in seconds, and nothing is kept between calls.
 */
#include "analysis/BeatTracker.h"

#include "analysis/DSP.h"
#include "analysis/RealFFT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

namespace BeatTracker {

Failure::Failure(Case c)
    : std::runtime_error("No rhythm found (a track without kick, or silence?)"), failureCase(c) {}

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// For a caller's mistakes, such as a zero step or arrays that do not match; it ends the program.
// Tracks without a usable rhythm raise `Failure` instead, which can be caught.
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "BeatTracker: %s\n", what);
    std::abort();
}

// Calls `visit` with from, from + step, from + 2·step, … (each one multiply-add from the start)
// as long as the value has not passed `through`; `through` itself only when hit exactly.
template <typename Visit>
void strideThrough(double from, double through, double step, Visit visit) {
    if (step == 0) fault("candidate step must not be 0");
    for (long k = 0;; ++k) {
        // Multiplying from the start keeps rounding errors from adding up, and lets `refine`
        // recompute the tempo of candidate k from its index alone.
        const double value = from + double(k) * step;
        if (step > 0 ? value > through : value < through) break;
        visit(value);
    }
}

// Linear interpolation of `a` at fractional position x, from the element at x truncated toward
// zero and the next; 0 where either lies outside the array.
double interpolated(std::span<const float> a, double x) {
    const double whole = std::trunc(x);
    // Written as a negated test so that NaN also gives 0. For x = 2.25 the result is 0.75·a[2] +
    // 0.25·a[3].
    if (!(whole >= 0) || whole + 1 >= double(a.size())) return 0;
    const std::size_t i = std::size_t(whole);
    const double t = x - whole;
    return (1 - t) * double(a[i]) + t * double(a[i + 1]);
}

std::size_t wrapped(long index, long count) {
    // The remainder takes the sign of `index`, so negative positions need `count` added: −1 of 48
    // becomes 47.
    const long r = index % count;
    return std::size_t(r < 0 ? r + count : r);
}

// `x` wrapped into [0, period): the remainder taken up by a period when it is negative. A
// remainder a hair below 0 can round up to a whole period; that point starts the period, so it
// is 0 (and never −0).
double inPeriod(double x, double period) {
    double wrappedX = std::fmod(x, period);
    if (wrappedX < 0) wrappedX += period;
    if (!(wrappedX < period)) wrappedX = 0;
    return wrappedX + 0.0;
}

// The bin of `bins` equal bins over one period that the frame at `seconds` falls into.
std::size_t binOf(double seconds, double period, std::size_t bins) {
    // At a period of 0.5 s and 48 bins, 0.75 s is 1.5 beats, so 0.5 into the beat and bin 24.
    const double inBeat = inPeriod(seconds / period, 1.0);
    return std::min(std::size_t(inBeat * double(bins)), bins - 1);
}

// A position on the circle of `bins` bins, as an angle: the weighted mean angle of bins
// centre − 2 … centre + 2 (angles from the unreduced bin numbers), turned into seconds before
// the beat: period × (−φ ÷ 2π).
double centroidLead(const std::vector<double>& histogram, long centre, double period) {
    const long n = long(histogram.size());
    double sine = 0, cosine = 0;
    for (long k = -2; k <= 2; ++k) {
        const double weight = histogram[wrapped(centre + k, n)];
        const double angle = twoPi * double(centre + k) / double(n);
        sine += weight * std::sin(angle);
        cosine += weight * std::cos(angle);
    }
    // The angle lies within half a turn either way, so a peak late in the beat counts as a small
    // lead before the next one. All weight in bin 45 of 48 with a period of 0.48 s gives 3/48 of
    // the period, 0.03 s; a peak just after bin 0 gives a negative lead.
    return period * (-std::atan2(sine, cosine) / twoPi);
}

// `first` and `second` folded over one beat of `bins` bins counted from `before`: bin 0 holds
// the frames at the beat, bin n − 1 those just before the next one.
struct Folded {
    std::vector<double> first, second;
};

Folded foldOverBeat(std::span<const float> first, std::span<const float> second, double frameRate, double before,
                    double period, std::size_t bins) {
    if (second.size() < first.size()) fault("second envelope is shorter than the first");
    Folded folded{std::vector<double>(bins, 0.0), std::vector<double>(bins, 0.0)};
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Half a frame is added to take each frame at its centre. Frames earlier than `before`
        // give negative times, which `binOf` wraps into the beat.
        const std::size_t bin = binOf((double(i) + 0.5) / frameRate - before, period, bins);
        folded.first[bin] += first[i];
        folded.second[bin] += second[i];
    }
    return folded;
}

// Phase-coherence scores of the onsets (times `seconds`, weights `weights`) at every candidate
// tempo from `from` in steps of `step` (count candidates): Σ over harmonics 1, 2, 4 of
// |Σ w·e^(j·m·ω·t)|, ω = 2π·bpm/60. The phasors of consecutive candidates differ by a fixed
// rotation per onset, so each candidate costs one complex multiply per onset and harmonic.
std::vector<double> coherenceScores(const std::vector<double>& seconds, const std::vector<double>& weights,
                                    double from, double step, std::size_t count) {
    std::vector<double> scores(count, 0.0);
    const std::size_t onsets = seconds.size();
    std::vector<double> re(onsets), im(onsets), turnRe(onsets), turnIm(onsets);
    // Harmonics 2 and 4 also credit onsets on half and quarter beats. At 120 bpm, equal onsets
    // every 0.25 s cancel in harmonic 1 but line up in 2 and 4.
    for (const int harmonic : {1, 2, 4}) {
        const double startRate = twoPi * harmonic * from / 60.0;
        const double stepRate = twoPi * harmonic * step / 60.0;
        for (std::size_t i = 0; i < onsets; ++i) {
            re[i] = weights[i] * std::cos(startRate * seconds[i]);
            im[i] = weights[i] * std::sin(startRate * seconds[i]);
            turnRe[i] = std::cos(stepRate * seconds[i]);
            turnIm[i] = std::sin(stepRate * seconds[i]);
        }
        for (std::size_t k = 0; k < count; ++k) {
            double sumRe = 0, sumIm = 0;
            for (std::size_t i = 0; i < onsets; ++i) {
                sumRe += re[i];
                sumIm += im[i];
                // Held back in a temporary because the next line still needs the old `re[i]`.
                const double nextRe = re[i] * turnRe[i] - im[i] * turnIm[i];
                im[i] = re[i] * turnIm[i] + im[i] * turnRe[i];
                re[i] = nextRe;
            }
            // Taking the magnitude makes the score independent of where the beat falls. Each
            // harmonic adds at most the sum of the weights, the bound `refine` uses for its
            // confidence.
            scores[k] += std::sqrt(sumRe * sumRe + sumIm * sumIm);
        }
    }
    return scores;
}

}  // namespace

// Scores each tempo by two measures multiplied together: the strength of its first four harmonics
// in the spectrum, and how well the envelope matches itself one, two and four beats later. A tempo
// must do well in both to win.
double coarseTempo(const OnsetEnvelope& envelope, double minBPM, double maxBPM) {
    const std::vector<float>& v = envelope.values;
    const double rate = envelope.frameRate;
    double total = 0;
    for (float x : v) total += x;
    const double mean = v.empty() ? 0.0 : total / double(v.size());
    // Catches an empty or silent envelope, and NaN as well, since the comparison is negated.
    if (!(mean > 0)) throw Failure(Failure::Case::noRhythmicContent);

    std::vector<float> centred(v.size());
    // Without removing the mean, the constant part would raise the autocorrelation at every lag
    // and hide the periodic part.
    for (std::size_t i = 0; i < v.size(); ++i) centred[i] = float(double(v[i]) - mean);

    // At least twice the envelope's length, so the autocorrelation does not wrap around.
    const std::size_t frames = v.size();
    // 1,000 frames round up to 1,024 and double to 2,048.
    const std::size_t length = frames <= 2 ? 4 : 2 * std::bit_ceil(std::max<std::size_t>(frames, 4));
    RealFFT fft(static_cast<int>(length));
    const std::vector<float> spectrum = fft.powerSpectrum(centred);
    const std::vector<float> autocorrelation = fft.inverseOfRealSpectrum(spectrum);
    const double zeroLag = autocorrelation[0];
    // Lag 0 holds the energy left after centring. A constant envelope has none, and the value is a
    // divisor below.
    if (!(zeroLag > 0)) throw Failure(Failure::Case::noRhythmicContent);

    struct Candidate {
        double bpm, spectral, periodicity;
    };
    std::vector<Candidate> candidates;
    const double binsPerHz = double(length) / rate;
    strideThrough(minBPM, maxBPM, coarseStep, [&](double bpm) {
        double spectral = 0;
        for (int harmonic = 1; harmonic <= 4; ++harmonic) {
            const double x = binsPerHz * (bpm * harmonic / 60.0);
            // The neighbouring positions are tried too, so a peak slightly off the candidate's
            // exact frequency still counts. With 2,048 points at 100 frames per second, 120 bpm (2
            // Hz) falls at bin 40.96.
            const double peak = std::max({interpolated(spectrum, x - 1), interpolated(spectrum, x),
                                          interpolated(spectrum, x + 1)});
            spectral += std::sqrt(std::max(peak, 0.0));
        }
        // Frames per beat: 50 at 100 frames per second and 120 bpm.
        const double lag = rate * 60.0 / bpm;
        const double periodicity = (interpolated(autocorrelation, lag) + interpolated(autocorrelation, 2 * lag) +
                                    interpolated(autocorrelation, 4 * lag)) /
                                   3.0 / zeroLag;
        candidates.push_back({bpm, spectral, std::max(periodicity, 0.0)});
    });

    double strongest = 0;
    for (const Candidate& c : candidates) strongest = std::max(strongest, c.spectral);
    if (candidates.empty() || !(strongest > 0)) throw Failure(Failure::Case::noRhythmicContent);

    double bestBPM = candidates.front().bpm;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (const Candidate& c : candidates) {
        const double score = c.spectral / strongest * c.periodicity;
        // Strictly greater, so the earliest of equal candidates is kept.
        if (score > bestScore) {
            bestScore = score;
            bestBPM = c.bpm;
        }
    }
    return bestBPM;
}

// Keeps the clear onsets, picks the tempo at which they line up best, then places the beat using
// that tempo.
TempoEstimate refine(const OnsetEnvelope& envelope, const OnsetEnvelope& attack, double around, double span,
                     double step) {
    if (step == 0) fault("refinement step must not be 0");
    const std::vector<float>& v = envelope.values;
    const double rate = envelope.frameRate;
    // Scaled to a high percentile rather than the maximum, so a single extreme frame does not
    // decide which onsets count.
    const double threshold = 0.1 * double(DSP::percentile(v, 0.995));

    std::vector<double> seconds, weights;
    double totalWeight = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (double(v[i]) > threshold) {
            seconds.push_back((double(i) + 0.5) / rate);
            weights.push_back(v[i]);
            totalWeight += v[i];
        }
    }

    const double from = around - span;
    std::size_t count = 0;
    // Counts with the same stepping rule that defines the candidates. Around 120 with span 0.5 and
    // step 0.25 there are five, from 119.5 to 120.5.
    strideThrough(from, around + span, step, [&](double) { ++count; });
    const std::vector<double> scores = coherenceScores(seconds, weights, from, step, count);

    double bestBPM = around;
    double bestScore = -1;
    for (std::size_t k = 0; k < count; ++k) {
        if (scores[k] > bestScore) {
            bestScore = scores[k];
            bestBPM = from + double(k) * step;
        }
    }

    TempoEstimate estimate;
    estimate.bpm = bestBPM;
    // Uses the refined tempo because errors build up over a track: 0.1 bpm off is half a beat
    // after five minutes.
    estimate.phase = kickPhase(envelope, attack, 60.0 / bestBPM);
    // Three harmonics, each at most `totalWeight`, so 1 means every onset lines up in all three.
    // Without onsets it is 0, which avoids dividing by zero.
    estimate.confidence = totalWeight > 0 ? bestScore / (3.0 * totalWeight) : 0.0;
    return estimate;
}

// Works in two stages: a coarse fold into 48 bins picks which onset in the beat is the kick, then
// the attack envelope around that bin gives the exact time.
double kickPhase(const OnsetEnvelope& envelope, const OnsetEnvelope& attack, double period) {
    constexpr std::size_t bins = 48;
    constexpr long reach = 6;        // local-maximum test and attack window, bins either side
    constexpr long quarterBeat = 12; // bins summed for a candidate's weight
    const std::vector<float>& v = envelope.values;
    const std::vector<float>& level = envelope.level;
    if (level.size() < v.size()) fault("envelope level is shorter than its values");
    const double rate = envelope.frameRate;

    std::vector<double> fold(bins, 0.0), power(bins, 0.0);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t bin = binOf((double(i) + 0.5) / rate, period, bins);
        fold[bin] += v[i];
        power[bin] += double(level[i]) * double(level[i]);
    }

    // Drops peaks below 30% of the strongest, so a faint onset cannot win on the level that
    // follows it.
    const double threshold = 0.3 * *std::max_element(fold.begin(), fold.end());
    long winner = 0;
    double bestWeight = -std::numeric_limits<double>::infinity();
    for (long b = 0; b < long(bins); ++b) {
        const double here = fold[std::size_t(b)];
        if (!(here >= threshold)) continue;
        bool peak = true;
        // Equal neighbours do not disqualify a bin, so a flat top still counts as a peak.
        for (long k = -reach; k <= reach && peak; ++k) peak = here >= fold[wrapped(b + k, long(bins))];
        if (!peak) continue;
        double weight = 0;
        // Weighs a candidate by the power in the quarter beat starting at it, so a sharp onset
        // with little sound behind it loses to one with a strong body.
        for (long k = 0; k < quarterBeat; ++k) weight += power[wrapped(b + k, long(bins))];
        if (weight > bestWeight) {
            bestWeight = weight;
            winner = b;
        }
    }

    double x = 0, y = 0;
    for (std::size_t j = 0; j < attack.values.size(); ++j) {
        const long bin = long(binOf((double(j) + 0.5) / rate, period, bins));
        const long distance = std::labs(bin - winner);
        // Distance the short way round the beat: bins 46 and 2 are 44 apart directly but 4 across
        // the boundary, so the frame is kept.
        if (std::min(distance, long(bins) - distance) > reach) continue;
        // Averaging angles instead of times keeps attacks on both sides of the period boundary
        // together; plain times would average to mid-beat.
        const double angle = twoPi * ((double(j) + 0.5) / attack.frameRate) / period;
        x += attack.values[j] * std::cos(angle);
        y += attack.values[j] * std::sin(angle);
    }

    return inPeriod(period * std::atan2(y, x) / twoPi, period);
}

// Looks for a drum hit, punch and click together, ahead of the beat at `before`, and returns how
// many seconds earlier it lies. Nullopt means the beat should stay where it is.
std::optional<double> punchLead(std::span<const float> punch, std::span<const float> click, double frameRate,
                                double before, double period) {
    const long n = long(std::floor(frameRate * period));
    if (n < 1) return std::nullopt;
    const Folded folded = foldOverBeat(punch, click, frameRate, before, period, std::size_t(n));
    const std::vector<double>& p = folded.first;
    const std::vector<double>& c = folded.second;

    const long window = long(std::floor(0.02 * frameRate));
    std::vector<double> product(std::size_t(n), 0.0);
    for (long b = 0; b < n; ++b) {
        // Takes the strongest click within 20 ms either side, so punch and click need not fall in
        // the same bin to reinforce each other.
        double clickPeak = c[wrapped(b - window, n)];
        for (long k = -window + 1; k <= window; ++k) clickPeak = std::max(clickPeak, c[wrapped(b + k, n)]);
        product[std::size_t(b)] = p[std::size_t(b)] * clickPeak;
    }

    const long guard = long(std::floor(0.03 * frameRate));
    const long longest = long(std::floor(0.4 * double(n)));
    long bestLag = -1;
    double best = -std::numeric_limits<double>::infinity();
    // Lags within the guard count as being on the beat. At 250 frames per second and a period of
    // 0.48 s there are 120 bins, and lags 8 to 48 are searched, 32 to 192 ms before the beat.
    for (long lag = guard + 1; lag <= longest; ++lag) {
        const double value = product[wrapped(-lag, n)];
        if (value > best) {
            best = value;
            bestLag = lag;
        }
    }
    if (bestLag < 0) return std::nullopt;
    const double largest = *std::max_element(product.begin(), product.end());
    // The early hit must be at least half as strong as the strongest point anywhere in the beat.
    if (best <= 0 || best < 0.5 * largest) return std::nullopt;

    double atBeat = -std::numeric_limits<double>::infinity();
    for (long k = -guard; k <= guard; ++k) atBeat = std::max(atBeat, product[wrapped(-k, n)]);
    // A beat with a clear hit of its own is not moved: if the best early value is 8, anything
    // above 2 at the beat rejects it.
    if (atBeat > 0.25 * best) return std::nullopt;

    // The lag chose the bin; the centroid of the punch around it gives a position finer than one
    // bin.
    return inPeriod(centroidLead(p, long(wrapped(-bestLag, n)), period), period);
}

// Looks for a click shortly before the body of the drum rises, and returns its lead over the beat
// at `before`. The click must stand out from the rest of the beat and come while the body is still
// low.
std::optional<double> clickLead(std::span<const float> click, std::span<const float> body, double frameRate,
                                double before, double period) {
    const long n = long(std::floor(frameRate * period));
    if (n < 1) return std::nullopt;
    const Folded folded = foldOverBeat(click, body, frameRate, before, period, std::size_t(n));
    const std::vector<double>& c = folded.first;
    const std::vector<double>& d = folded.second;
    const auto at = [n](const std::vector<double>& h, long index) { return h[wrapped(index, n)]; };

    const std::vector<float> clickBins(c.begin(), c.end());
    const double median = DSP::percentile(clickBins, 0.5);
    // The median is the background level that peaks are compared with; at 0, the factor of four
    // below would exclude nothing.
    if (median <= 0) return std::nullopt;

    const long search = long(std::floor(0.08 * frameRate));
    long lowestLag = 0;
    double dMin = at(d, 0);
    for (long lag = 1; lag <= search; ++lag) {
        // Strictly lower, so among equal lows `lowestLag` stays the one nearest the beat.
        if (at(d, -lag) < dMin) {
            dMin = at(d, -lag);
            lowestLag = lag;
        }
    }
    const long riseWindow = long(std::floor(0.07 * frameRate));
    double dMax = at(d, 0);
    for (long k = 1; k <= riseWindow; ++k) dMax = std::max(dMax, at(d, k));
    // The body does not rise after the beat, so there is no onset to lead, and the division below
    // would have no positive range.
    if (dMin >= dMax) return std::nullopt;

    double cMax = at(c, 2);
    for (long k = -1; k <= search; ++k) cMax = std::max(cMax, at(c, -k));

    // Runs from two bins after the beat back to 80 ms before it, so the qualifying click nearest
    // the start of that run wins, even if an earlier one is stronger.
    for (long k = -2; k <= search; ++k) {
        const long b = long(wrapped(-k, n));
        const double here = at(c, b);
        const bool qualifies = here >= at(c, b - 2) && here >= at(c, b - 1) && here >= at(c, b + 1) &&
                               here >= at(c, b + 2) && here >= 4 * median && here >= 0.5 * cMax;
        if (!qualifies) continue;
        // With a low of 1 and a high of 6, a body level of 3 is 0.4 of the way up and passes; 4
        // does not.
        const bool bodyStill = (at(d, b) - dMin) / (dMax - dMin) <= 0.4;
        // Beyond the body's lowest point, a high level comes before the dip rather than from this
        // rise, so it does not rule the click out.
        if (bodyStill || k > lowestLag) {
            const double lead = centroidLead(c, b, period);
            // A click found just after the beat gives a negative lead, which becomes 0: the beat
            // is never moved later.
            return lead < 0 ? 0.0 : lead + 0.0;
        }
    }
    return std::nullopt;
}

double correctedPhase(const TempoEstimate& estimate, std::span<const float> punch, std::span<const float> click,
                      std::span<const float> body, double frameRate) {
    const double period = 60.0 / estimate.bpm;
    // The punch step goes first because the click is searched relative to the beat it yields. A
    // missing lead counts as 0 and leaves the phase alone.
    const double afterPunch = estimate.phase - punchLead(punch, click, frameRate, estimate.phase, period).value_or(0);
    const double lead = clickLead(click, body, frameRate, afterPunch, period).value_or(0);
    // Subtracting can pass the start of the period: 0.052 s less a lead of 0.06 s at a period of
    // 0.5 s becomes 0.492 s, the same beat one period on.
    return inPeriod(afterPunch - lead, period);
}

}  // namespace BeatTracker
