/*
 * Goes from samples to a key in one chain started by `detect`: average spectrum, tuning offset,
 * chroma, best-matching profile. `Spectrum` holds only the band's bins, so `power[i]` belongs to
 * FFT bin `firstBin + i`, and each step has to apply that offset. A spectrum without power ends
 * the chain early, since `bestKey` returns some key for whatever chroma it gets.
 */
#include "analysis/KeyDetector.h"

#include "analysis/RealFFT.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KeyDetector {

namespace {

constexpr double referenceHz = 440;
constexpr double referenceNote = 69;

// Twelve notes per octave: 880 Hz gives 81 and 220 Hz gives 57. Multiples of 12 are C, so A at 69
// falls in class 9.
double noteOf(double frequency) { return 12 * std::log2(frequency / referenceHz) + referenceNote; }

// Rounded half away from zero (std::round), as every rounding of the analysis.
int pitchClassOf(double note) {
    const long rounded = std::lround(note);
    // `%` keeps the sign of a negative note, so 12 is added before the second modulo: −1 becomes
    // 11.
    return static_cast<int>(((rounded % 12) + 12) % 12);
}

// Removing the means and dividing by the spread makes the score independent of the chroma's total,
// and so of the track's length.
double pearson(const std::array<float, 12>& a, const std::array<float, 12>& b) {
    double meanA = 0, meanB = 0;
    for (int i = 0; i < 12; ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= 12;
    meanB /= 12;
    double product = 0, squaresA = 0, squaresB = 0;
    for (int i = 0; i < 12; ++i) {
        product += (a[i] - meanA) * (b[i] - meanB);
        squaresA += (a[i] - meanA) * (a[i] - meanA);
        squaresB += (b[i] - meanB) * (b[i] - meanB);
    }
    const double denominator = squaresA * squaresB;
    // A flat array has no spread and scores 0 instead of dividing by zero.
    return denominator > 0 ? product / std::sqrt(denominator) : 0;
}

}  // namespace

std::optional<CamelotKey> detect(std::span<const float> samples, double sampleRate) {
    const Spectrum spectrum = averageSpectrum(samples, sampleRate);
    if (std::none_of(spectrum.power.begin(), spectrum.power.end(), [](float p) { return p > 0; })) return std::nullopt;
    return bestKey(chromagram(spectrum, tuning(spectrum)));
}

Spectrum averageSpectrum(std::span<const float> samples, double sampleRate) {
    Spectrum spectrum;
    spectrum.binWidth = sampleRate / fftLength;
    spectrum.firstBin = static_cast<int>(std::floor(lowestHz / spectrum.binWidth));
    // At 44,100 Hz a bin is about 5.38 Hz wide, so the band is bins 14 to 371. The cap matches the
    // fftLength / 2 values of `powerSpectrum`; at very low rates it can fall below `firstBin`,
    // which leaves `power` empty.
    spectrum.lastBin = std::min(static_cast<int>(std::floor(highestHz / spectrum.binWidth)), fftLength / 2 - 1);
    spectrum.power.assign(static_cast<std::size_t>(std::max(spectrum.lastBin - spectrum.firstBin + 1, 0)), 0.0f);
    if (samples.size() < std::size_t(fftLength) || spectrum.power.empty()) return spectrum;

    // Dividing by fftLength, not fftLength − 1, makes the window periodic, so windows half a
    // length apart add up to 1.
    std::vector<float> window(fftLength);
    for (int n = 0; n < fftLength; ++n)
        window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / fftLength));
    RealFFT fft(fftLength);
    std::vector<float> frame(fftLength);
    for (std::size_t start = 0; start + fftLength <= samples.size(); start += hop) {
        for (int n = 0; n < fftLength; ++n) frame[n] = samples[start + std::size_t(n)] * window[n];
        const std::vector<float> power = fft.powerSpectrum(frame);
        double sum = 0;
        for (int k = spectrum.firstBin; k <= spectrum.lastBin; ++k) sum += power[std::size_t(k)];
        // Normalising lets quiet passages count as much as loud ones; a silent frame would divide
        // 0 by 0.
        if (!(sum > 0)) continue;
        for (int k = spectrum.firstBin; k <= spectrum.lastBin; ++k)
            spectrum.power[std::size_t(k - spectrum.firstBin)] += static_cast<float>(power[std::size_t(k)] / sum);
    }
    return spectrum;
}

double tuning(const Spectrum& spectrum) {
    const std::vector<float>& p = spectrum.power;
    double x = 0, y = 0;
    for (std::size_t k = 1; k + 1 < p.size(); ++k) {
        // Strict on the left only, so two equal top bins count as one peak. Both neighbours must
        // be positive because their logarithms follow.
        if (!(p[k - 1] < p[k] && p[k] >= p[k + 1] && p[k - 1] > 0 && p[k + 1] > 0)) continue;
        const double alpha = std::log(double(p[k - 1]));
        const double beta = std::log(double(p[k]));
        const double gamma = std::log(double(p[k + 1]));
        const double d = alpha - 2 * beta + gamma;
        // The vertex of a parabola through the three log powers, in bins from k. Logs 1, 3, 2 give
        // d = −3 and delta ≈ 0.17, towards the stronger neighbour.
        const double delta = d < 0 ? 0.5 * (alpha - gamma) / d : 0;
        const double frequency = spectrum.binWidth * (double(spectrum.firstBin) + double(k) + delta);
        const double note = noteOf(frequency);
        const double deviation = note - std::round(note);
        // Deviations are averaged as angles because they wrap: 0.49 and −0.49 are nearly the same
        // tuning, yet a plain mean would give 0.
        x += p[k] * std::cos(2 * std::numbers::pi * deviation);
        y += p[k] * std::sin(2 * std::numbers::pi * deviation);
    }
    if (x == 0 && y == 0) return 0;
    return std::atan2(y, x) / (2 * std::numbers::pi);
}

std::array<float, 12> chromagram(const Spectrum& spectrum, double tuning) {
    std::array<float, 12> chroma{};
    for (int k = spectrum.firstBin; k <= spectrum.lastBin; ++k) {
        const double frequency = spectrum.binWidth * k;
        if (!(frequency > 0)) continue;  // only at rates so high that the lowest bin is DC
        // The tuning comes off before rounding: note 60.55 in a track 0.3 sharp becomes 60.25 and
        // counts as C, not C sharp.
        chroma[std::size_t(pitchClassOf(noteOf(frequency) - tuning))] += spectrum.power[std::size_t(k - spectrum.firstBin)];
    }
    return chroma;
}

CamelotKey bestKey(const std::array<float, 12>& chroma) {
    CamelotKey best = CamelotKey::fromPitchClass(0, CamelotKey::Mode::major);
    double bestScore = 0;
    bool first = true;
    for (int c = 0; c < 12; ++c) {
        for (const auto& [profile, mode] : {std::pair{&majorProfile, CamelotKey::Mode::major},
                                            std::pair{&minorProfile, CamelotKey::Mode::minor}}) {
            std::array<float, 12> rotated{};
            // Moves the tonic's weight to class c: for c = 2, class 2 takes profile[0] and class 1
            // takes profile[11].
            for (int j = 0; j < 12; ++j) rotated[std::size_t(j)] = (*profile)[std::size_t(((j - c) % 12 + 12) % 12)];
            const double score = pearson(chroma, rotated);
            // The first candidate is taken whatever its score, since correlations can be negative.
            // The strict comparison then keeps the earlier key on a tie.
            if (first || score > bestScore) {
                best = CamelotKey::fromPitchClass(c, mode);
                bestScore = score;
                first = false;
            }
        }
    }
    return best;
}

}  // namespace KeyDetector
