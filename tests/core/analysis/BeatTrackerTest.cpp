/*
 * Checks beat tracking from tempo search to final beat phase. Rendered kick tracks are split into
 * bands and turned into sub and low onset envelopes; coarseTempo searches the sub envelope within
 * a BPM range, and refine takes that result with both envelopes to give tempo, phase and
 * confidence. The tests of kickPhase, punchLead, clickLead and correctedPhase skip the audio and
 * build envelopes by hand, with peaks placed at known frames. Phases and leads are in seconds, so
 * tolerances are written as fractions of a frame rate of about 344.5 per second.
 */
#include "analysis/BandSignals.h"
#include "analysis/BeatTracker.h"
#include "analysis/OnsetEnvelope.h"

#include "fixtures/Audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr double trackerRate = 22050;
constexpr int hop = 64;
constexpr double frameRate = trackerRate / hop;  // 344.53125

// Four-on-the-floor kicks, mono at the analysis rate, the first downbeat at `first` seconds.
std::vector<float> kickTrack(double bpm, int bars, double first) {
    return Fixtures::kickPattern(bpm, bars, trackerRate, 1, first).channels[0];
}

struct Envelopes {
    OnsetEnvelope sub, low;
};

// Both envelopes use the same hop and smoothing, so index i means the same moment in each, which
// refine needs when it is given the two together.
Envelopes envelopesOf(std::vector<float> samples) {
    const BandSignals bands(std::move(samples), trackerRate);
    return {OnsetEnvelope::amplitudeRise(bands.sub, trackerRate, hop, 8), OnsetEnvelope::amplitudeRise(bands.low, trackerRate, hop, 8)};
}

// Distance around the beat circle, so that phases just either side of the wrap count as close.
// With period 0.46875, the values 0.46 and 0.01 differ by 0.45 directly but by 0.01875 around the
// circle, and the smaller is returned.
double circularDistance(double a, double b, double period) {
    const double d = std::fmod(std::fabs(a - b), period);
    return std::min(d, period - d);
}

// An envelope that is 0 except for `value` in the frame holding each time in `times`.
std::vector<float> peaks(std::size_t frames, const std::vector<double>& times, float value, float floor = 0) {
    std::vector<float> v(frames, floor);
    for (double t : times) {
        // The index stays signed because shifted beats can fall before time 0; floor makes those
        // negative and the range check drops them, where an unsigned cast would wrap.
        const long i = long(std::floor(t * frameRate));
        if (i >= 0 && i < long(frames)) v[std::size_t(i)] = value;
    }
    return v;
}

// Beat times `before` + k·period for every k that lands inside `frames` frames, each shifted by `offset`.
std::vector<double> beatTimes(double before, double period, double offset, std::size_t frames) {
    std::vector<double> times;
    const double end = double(frames) / frameRate;
    // Starts at or before time 0 and runs up to a period past the end, so that beats moved by a
    // positive or negative `offset` still fill both edges. With `before` 0.25 and period 0.46875
    // the first beat is 0.25 − 1 · 0.46875 = −0.21875. Times outside the envelope are left for
    // peaks to discard.
    for (double t = before - std::ceil(before / period) * period; t < end + period; t += period) times.push_back(t + offset);
    return times;
}

}  // namespace

TEST(BeatTracker, FindsTheTempoAndKickPhaseOfKickTracks) {
    const struct {
        double bpm;
        int bars;
        double firstKick;
    } cases[] = {{128, 32, 0.2}, {122, 16, 0.43}, {87, 16, 0.2}};
    for (const auto& c : cases) {
        const Envelopes envelopes = envelopesOf(kickTrack(c.bpm, c.bars, c.firstKick));

        const double coarse = BeatTracker::coarseTempo(envelopes.sub, 78, 156);
        // The coarse search moves in steps of 0.05 BPM, so one step of error is allowed; the 1e-9
        // absorbs floating-point rounding at that limit.
        EXPECT_NEAR(coarse, c.bpm, 0.05 + 1e-9) << c.bpm;

        const TempoEstimate estimate = BeatTracker::refine(envelopes.sub, envelopes.low, coarse);
        EXPECT_NEAR(estimate.bpm, c.bpm, 0.003) << c.bpm;
        const double period = 60.0 / estimate.bpm;
        EXPECT_GE(estimate.phase, 0) << c.bpm;
        EXPECT_LT(estimate.phase, period) << c.bpm;
        // Compared around the circle because a phase just under one period marks nearly the same
        // beats as a phase of 0. Each first kick falls within the first beat (0.43 s against a
        // period of about 0.492 s at 122 BPM), so it is itself the expected phase.
        EXPECT_LT(circularDistance(estimate.phase, c.firstKick, period), 0.010) << c.bpm << ": phase " << estimate.phase;
        EXPECT_GT(estimate.confidence, 0.5) << c.bpm;
        EXPECT_LE(estimate.confidence, 1.0) << c.bpm;
    }
}

TEST(BeatTracker, TempoStaysInsideTheConfiguredRange) {
    const struct {
        // In each case the true tempo lies outside the permitted range, above or below it, so the
        // tracker has to settle for some tempo inside instead of following the kicks out.
        double bpm, minBPM, maxBPM;
    } cases[] = {{170, 78, 156}, {70, 78, 156}, {128, 130, 156}, {128, 100, 120}};
    for (const auto& c : cases) {
        const Envelopes envelopes = envelopesOf(kickTrack(c.bpm, 12, 0.1));
        const double coarse = BeatTracker::coarseTempo(envelopes.sub, c.minBPM, c.maxBPM);
        EXPECT_GE(coarse, c.minBPM) << c.bpm;
        EXPECT_LE(coarse, c.maxBPM) << c.bpm;
        // Every candidate is the lower bound plus a whole number of 0.05 steps.
        const double steps = (coarse - c.minBPM) / 0.05;
        EXPECT_NEAR(steps, std::round(steps), 1e-6);
        const TempoEstimate estimate = BeatTracker::refine(envelopes.sub, envelopes.low, coarse);
        // This limit is relative to the coarse tempo, not to the configured range: a coarse result
        // on a range bound may be refined up to 0.15 BPM past it.
        EXPECT_LE(std::fabs(estimate.bpm - coarse), 0.15 + 1e-9);
    }
}

TEST(BeatTracker, NoRhythmicContent) {
    const auto envelopeOf = [](std::size_t samples) {
        return OnsetEnvelope::amplitudeRise(std::vector<float>(samples, 0.0f), trackerRate, hop, 8);
    };
    OnsetEnvelope flat;  // strictly positive but without any variation
    flat.values.assign(1000, 0.25f);
    flat.level.assign(1000, 0.25f);
    flat.frameRate = frameRate;
    // Real kicks, so that in the "empty range" case the failure comes from 156 being above 78 and
    // not from a lack of onsets.
    const OnsetEnvelope rhythmic = envelopesOf(kickTrack(128, 4, 0)).sub;

    const struct {
        const char* name;
        OnsetEnvelope envelope;
        double minBPM, maxBPM;
    } cases[] = {
        {"silence", envelopeOf(size_t(10 * trackerRate)), 78, 156},
        {"empty", envelopeOf(0), 78, 156},
        {"shorter than a hop", envelopeOf(63), 78, 156},
        {"no variation", flat, 78, 156},
        {"empty range", rhythmic, 156, 78},
    };
    for (const auto& c : cases) {
        try {
            BeatTracker::coarseTempo(c.envelope, c.minBPM, c.maxBPM);
            // Reached when coarseTempo returns normally; without it a case that throws nothing
            // would pass unnoticed.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const BeatTracker::Failure& failure) {
            EXPECT_EQ(failure.failureCase, BeatTracker::Failure::Case::noRhythmicContent) << c.name;
            EXPECT_STREQ(failure.what(), "No rhythm found (a track without kick, or silence?)");
        }
    }
}

TEST(BeatTracker, RefineWithoutOnsetsKeepsTheSlowestCandidateAndZeroConfidence) {
    OnsetEnvelope silent;
    silent.values.assign(500, 0.0f);
    silent.level.assign(500, 0.0f);
    silent.frameRate = frameRate;
    const TempoEstimate estimate = BeatTracker::refine(silent, silent, 120);
    // With nothing to score, no candidate beats the first one, which is 120 − 0.15 = 119.85.
    EXPECT_NEAR(estimate.bpm, 119.85, 1e-9);
    EXPECT_EQ(estimate.confidence, 0);
    EXPECT_EQ(estimate.phase, 0);
}

TEST(BeatTracker, KickPhaseFollowsTheKicksAndStaysInsideTheBeat) {
    constexpr double period = 60.0 / 128;
    // A beat lasts about 161.5 frames, not a whole number, so the peaks fall at varying places
    // within their frames, as they would in real music.
    constexpr std::size_t frames = 40 * 161;
    // The last offset sits 1 ms before the wrap, where a phase rounded upwards could reach the
    // period itself and break the half-open range [0, period).
    for (double offset : {0.0, 0.05, 0.2, 0.31, 0.46, period - 0.001}) {
        OnsetEnvelope envelope;
        envelope.frameRate = frameRate;
        envelope.values = peaks(frames, beatTimes(0, period, offset, frames), 1.0f);
        envelope.level = envelope.values;
        const double phase = BeatTracker::kickPhase(envelope, envelope, period);
        EXPECT_GE(phase, 0) << offset;
        EXPECT_LT(phase, period) << offset;
        EXPECT_LT(circularDistance(phase, offset, period), 1.5 / frameRate) << offset;
    }
}

TEST(BeatTracker, KickPhaseOfNothingIsZero) {
    OnsetEnvelope empty;
    empty.frameRate = frameRate;
    EXPECT_EQ(BeatTracker::kickPhase(empty, empty, 0.5), 0);
}

TEST(BeatTracker, PunchLeadFindsAPunchWithClickBeforeTheBeat) {
    constexpr double period = 60.0 / 128;  // 161 frames per beat
    constexpr std::size_t frames = 60 * 161;
    for (double before : {0.0, 1.0, 0.3}) {  // frames before `before` fold into the end of the beat
        // These lags stay inside the accepted window, which runs from 30 ms (about 10.3 frames) to
        // 0.4 beat (about 64.6 frames) ahead of the beat. The values 12 and 60 lie close to its
        // two ends.
        for (int lagFrames : {12, 20, 60}) {
            const std::vector<double> times = beatTimes(before, period, -lagFrames / frameRate, frames);
            const std::vector<float> punch = peaks(frames, times, 1.0f);
            const std::vector<float> click = peaks(frames, times, 0.5f);
            const std::optional<double> lead = BeatTracker::punchLead(punch, click, frameRate, before, period);
            ASSERT_TRUE(lead.has_value()) << "lag " << lagFrames << " before " << before;
            EXPECT_NEAR(*lead, lagFrames / frameRate, 1.5 / frameRate) << "lag " << lagFrames << " before " << before;
            EXPECT_LT(*lead, period);
        }
    }
}

TEST(BeatTracker, PunchLeadIsSuppressedOrAbsent) {
    constexpr double period = 60.0 / 128;
    constexpr std::size_t frames = 60 * 161;
    const std::vector<double> ahead = beatTimes(0, period, -20 / frameRate, frames);
    // Two frames are about 5.8 ms, well within the 30 ms around the beat where an onset of similar
    // strength cancels the lead.
    const std::vector<double> atBeat = beatTimes(0, period, 2 / frameRate, frames);
    std::vector<double> both = ahead;
    both.insert(both.end(), atBeat.begin(), atBeat.end());
    const std::vector<float> silence(frames, 0.0f);

    // A comparable onset within 30 ms of the beat itself.
    EXPECT_FALSE(BeatTracker::punchLead(peaks(frames, both, 1), peaks(frames, both, 1), frameRate, 0, period));
    // Punch without click.
    EXPECT_FALSE(BeatTracker::punchLead(peaks(frames, ahead, 1), silence, frameRate, 0, period));
    // Punch closer than 30 ms (guard) or further than 0.4 beat ahead.
    for (double lag : {5.0, 80.0}) {
        // Five frames are about 14.5 ms, inside the guard; 80 frames are about 232 ms, beyond 0.4
        // beat = 187.5 ms.
        const std::vector<double> times = beatTimes(0, period, -lag / frameRate, frames);
        EXPECT_FALSE(BeatTracker::punchLead(peaks(frames, times, 1), peaks(frames, times, 1), frameRate, 0, period))
            << lag;
    }
    EXPECT_FALSE(BeatTracker::punchLead(silence, silence, frameRate, 0, period));
}

TEST(BeatTracker, ClickLeadFindsAClickBeforeTheBodyRises) {
    constexpr double period = 60.0 / 128;
    constexpr std::size_t frames = 60 * 161;
    const double before = 0.25;
    for (int lagFrames : {4, 10, 25}) {
        // The background of 0.01 keeps the median of the click bins above zero; with empty bins no
        // lead would be reported, as the sparse click in ClickLeadEdgeCases shows.
        const std::vector<float> click =
            peaks(frames, beatTimes(before, period, -lagFrames / frameRate, frames), 1.0f, 0.01f);
        std::vector<float> body(frames, 0.0f);
        for (double beat : beatTimes(before, period, 0, frames))
            for (int k = 0; k < 15; ++k) {
                // The body is a plateau of 15 frames (about 44 ms) starting in the frame that
                // holds the beat, so its rise marks the beat and the click lies `lagFrames` ahead
                // of it.
                const long i = long(std::floor(beat * frameRate)) + k;
                if (i >= 0 && i < long(frames)) body[std::size_t(i)] = 1.0f;
            }
        const std::optional<double> lead = BeatTracker::clickLead(click, body, frameRate, before, period);
        ASSERT_TRUE(lead.has_value()) << lagFrames;
        EXPECT_NEAR(*lead, lagFrames / frameRate, 1.5 / frameRate) << lagFrames;
    }
}

TEST(BeatTracker, ClickLeadEdgeCases) {
    constexpr double period = 60.0 / 128;
    constexpr std::size_t frames = 60 * 161;
    std::vector<float> lateBody(frames, 0.0f);  // body rising 5 frames after each beat
    for (double beat : beatTimes(0, period, 5 / frameRate, frames))
        for (int k = 0; k < 15; ++k) {
            const long i = long(std::floor(beat * frameRate)) + k;
            if (i >= 0 && i < long(frames)) lateBody[std::size_t(i)] = 1.0f;
        }

    // More than half of the click bins empty: median 0, no lead.
    const std::vector<float> sparseClick = peaks(frames, beatTimes(0, period, -10 / frameRate, frames), 1.0f);
    EXPECT_FALSE(BeatTracker::clickLead(sparseClick, lateBody, frameRate, 0, period));

    // A click just after the beat: never a negative lead.
    const std::vector<float> lateClick = peaks(frames, beatTimes(0, period, 2 / frameRate, frames), 1.0f, 0.01f);
    const std::optional<double> lead = BeatTracker::clickLead(lateClick, lateBody, frameRate, 0, period);
    ASSERT_TRUE(lead.has_value());
    EXPECT_EQ(*lead, 0);

    // A body that is silent after the beat (it sounds only before it) gives no lead.
    std::vector<float> earlyBody(frames, 0.0f);
    for (double beat : beatTimes(0, period, -30 / frameRate, frames))
        for (int k = 0; k < 30; ++k) {
            // Thirty frames starting 30 frames early end in the frame just before the beat, which
            // leaves the body silent from the beat onwards.
            const long i = long(std::floor(beat * frameRate)) + k;
            if (i >= 0 && i < long(frames)) earlyBody[std::size_t(i)] = 1.0f;
        }
    const std::vector<float> click = peaks(frames, beatTimes(0, period, -10 / frameRate, frames), 1.0f, 0.01f);
    EXPECT_FALSE(BeatTracker::clickLead(click, earlyBody, frameRate, 0, period));
    // The same click with a body that does sound after the beat gives a lead, so the refusal above
    // is due to the body alone.
    EXPECT_TRUE(BeatTracker::clickLead(click, lateBody, frameRate, 0, period));
}

TEST(BeatTracker, CorrectedPhase) {
    constexpr double period = 60.0 / 128;
    constexpr std::size_t frames = 60 * 161;
    const std::vector<float> silence(frames, 0.0f);
    // Fields are tempo, phase and confidence.
    const TempoEstimate estimate{128, 0.1, 0.8};
    // With both leads absent the corrected phase is the kick phase.
    EXPECT_EQ(BeatTracker::correctedPhase(estimate, silence, silence, silence, frameRate), 0.1);

    // A punch lead of 20 frames moves the beat earlier, wrapping below zero into the period.
    for (double phase : {0.1, 0.02}) {
        const std::vector<double> times = beatTimes(phase, period, -20 / frameRate, frames);
        const double corrected = BeatTracker::correctedPhase({128, phase, 0.8}, peaks(frames, times, 1),
                                                             peaks(frames, times, 1), silence, frameRate);
        // Adding a period before fmod keeps the argument positive, as fmod keeps the sign of its
        // input. For phase 0.02 this is 0.02 − 0.058 + 0.469 ≈ 0.431, near the end of the beat;
        // for 0.1 no wrap is needed.
        double expected = std::fmod(phase - 20 / frameRate + period, period);
        EXPECT_LT(circularDistance(corrected, expected, period), 1.5 / frameRate) << phase;
        EXPECT_GE(corrected, 0);
        EXPECT_LT(corrected, period);
    }
}

TEST(BeatTrackerDeathTest, ZeroRefinementStepStops) {
    OnsetEnvelope envelope;
    envelope.frameRate = frameRate;
    // The last argument is the refinement step; a step of 0 would never advance through the
    // candidates. The death test runs the call in a child process and looks for "step" in its
    // error output.
    EXPECT_DEATH(BeatTracker::refine(envelope, envelope, 120, 0.15, 0), "step");
}
