#pragma once

#include "config/CamelotKey.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

// Estimates a track's musical key from its mono samples: the power spectrum between 80 Hz and
// 2 kHz averaged over the whole track, the track's tuning against A = 440 Hz, a 12-bin chroma
// folded from it, and the best correlation of that chroma with a major and a minor key profile
// in all twelve transpositions.
//
// Pure functions; nothing here throws. Any thread, several at once (each call makes its own FFT).
namespace KeyDetector {

inline constexpr int fftLength = 8192;
inline constexpr int hop = 4096;
inline constexpr double lowestHz = 80;
inline constexpr double highestHz = 2000;

// Key profiles: weights of the twelve pitch classes from the tonic upwards in semitones.
inline constexpr std::array<float, 12> majorProfile = {1,      0.1573f, 0.42f,   0.157f,  0.5296f, 0.3669f,
                                                       0.1632f, 0.7711f, 0.1676f, 0.3827f, 0.2113f, 0.2965f};
inline constexpr std::array<float, 12> minorProfile = {1,      0.233f,  0.3615f, 0.3905f, 0.2925f, 0.3777f,
                                                       0.1961f, 0.7425f, 0.2701f, 0.2161f, 0.4228f, 0.2272f};

// The summed spectrum of the band: FFT bins firstBin … lastBin (inclusive).
struct Spectrum {
    int firstBin = 0;
    int lastBin = 0;
    std::vector<float> power;  // lastBin − firstBin + 1 values
    double binWidth = 0;       // Hz per FFT bin

    bool operator==(const Spectrum&) const = default;
};

// The key of `samples` at `sampleRate`, or nullopt when the band holds no power (silence, or
// fewer than fftLength samples).
std::optional<CamelotKey> detect(std::span<const float> samples, double sampleRate);

// The band's power over Hann-windowed frames of fftLength samples every hop samples, each frame
// normalised to sum 1 (silent frames add nothing) and the frames summed. All zeros for fewer
// than fftLength samples.
Spectrum averageSpectrum(std::span<const float> samples, double sampleRate);

// How far the spectrum's peaks lie off the equal-tempered notes of A = 440 Hz, in semitones
// from −0.5 to 0.5 (a power-weighted circular mean). `power` holds at least two values.
double tuning(const Spectrum& spectrum);

// The spectrum's power folded into twelve pitch classes (index 0 = C), notes taken `tuning`
// semitones off A = 440 Hz.
std::array<float, 12> chromagram(const Spectrum& spectrum, double tuning);

// The key whose rotated major or minor profile correlates best with `chroma`; ties go to the
// lower pitch class and to major before minor.
CamelotKey bestKey(const std::array<float, 12>& chroma);

}  // namespace KeyDetector
