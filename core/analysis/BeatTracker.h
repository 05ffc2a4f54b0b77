#pragma once

#include "analysis/OnsetEnvelope.h"
#include "analysis/TempoEstimate.h"

#include <optional>
#include <span>
#include <stdexcept>

// Finds a track's tempo and beat times from its onset envelopes, assuming one constant tempo
// and taking the beat from the sub-bass band where the kick drum sounds. The analyzer runs
// `coarseTempo` on the sub envelope, then `refine` with the low envelope as attack, then moves
// the phase earlier by the punch and click leads (`correctedPhase`).
//
// Pure functions on the caller's data; tracks are analysed in parallel, each on its own thread.
namespace BeatTracker {

// The one way tracking fails: nothing in the signal to take a beat from.
class Failure : public std::runtime_error {
public:
    enum class Case { noRhythmicContent };
    explicit Failure(Case c);
    Case failureCase;
    bool operator==(const Failure& other) const { return failureCase == other.failureCase; }
};

inline constexpr double coarseStep = 0.05;  // BPM
inline constexpr double fineSpan = 0.15;    // BPM either side of the coarse tempo
inline constexpr double fineStep = 0.001;   // BPM

// The tempo from minBPM to maxBPM (inclusive, in steps of 0.05 BPM) whose first four harmonics
// are strongest in the onset spectrum and at which the envelope's autocorrelation at one, two
// and four beats is highest. Ties go to the slowest tempo. Throws `noRhythmicContent` for an
// envelope whose mean is not positive (silence, empty, shorter than a hop), for one without any
// variation, for an empty range, or when no candidate has spectral energy.
double coarseTempo(const OnsetEnvelope& envelope, double minBPM, double maxBPM);

// The tempo within ±`span` of `around` (in steps of `step`, which must not be 0) at which the
// strong onsets (above a tenth of the 99.5th percentile) are most phase-coherent at the beat and
// its second and fourth harmonics, with its kick phase and a confidence from 0 to 1. Ties go to
// the slowest tempo; with no candidate the tempo stays `around`.
TempoEstimate refine(const OnsetEnvelope& envelope, const OnsetEnvelope& attack, double around,
                     double span = fineSpan, double step = fineStep);

// Where within a beat of `period` seconds the kicks fall: the loudest strong peak of the
// envelope folded over the beat (48 bins), centred on the attack envelope's onsets around it.
// `envelope.level` holds at least as many frames as `envelope.values`. Seconds, 0 ≤ phase < period.
double kickPhase(const OnsetEnvelope& envelope, const OnsetEnvelope& attack, double period);

// How far before the beat at `before` (seconds; beats every `period` seconds) a strong punch
// onset (150–400 Hz) lands together with a click onset (above 2,500 Hz), between 30 ms and 0.4
// beat ahead, with nothing comparable at the beat itself. `click` has at least as many frames as
// `punch`, both at `frameRate`. Seconds, 0 ≤ lead < period; none when there is no such onset.
std::optional<double> punchLead(std::span<const float> punch, std::span<const float> click, double frameRate,
                                double before, double period);

// How far before the beat at `before` a click onset comes, within 80 ms, before the body band
// (below 150 Hz) starts to rise. `body` has at least as many frames as `click`, both at
// `frameRate`. Seconds, lead ≥ 0; none when there is no such click.
std::optional<double> clickLead(std::span<const float> click, std::span<const float> body, double frameRate,
                                double before, double period);

// The estimate's phase moved earlier by its punch lead and then by the click lead found from
// there, brought into 0 ≤ phase < 60 ÷ bpm. With neither lead it is the estimate's phase.
double correctedPhase(const TempoEstimate& estimate, std::span<const float> punch, std::span<const float> click,
                      std::span<const float> body, double frameRate);

}  // namespace BeatTracker
