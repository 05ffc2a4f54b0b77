/*
 * Runs the whole analysis on audio whose tempo, downbeat, key and phrases are known beforehand,
 * and compares the result with those facts. The synthesized tracks are made at the sample rate of
 * the same configuration that is passed to the analyzer, so times in seconds agree on both sides.
 * Input without a rhythm is expected to end in an exception rather than in an empty result.
 */
#include "analysis/TrackAnalyzer.h"

#include "analysis/BeatTracker.h"
#include "fixtures/Fixtures.h"
#include "SynthesizedTrack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const AppConfig::Analysis config = AppConfig::current().analysis;

}  // namespace

TEST(TrackAnalyzer, SilenceHasNoRhythm) {
    try {
        TrackAnalyzer::analyze(std::vector<float>(22050 * 5, 0), true, config);
        // Reached only if the analysis returns normally, which would be the error here.
        FAIL();
    } catch (const BeatTracker::Failure& failure) {
        EXPECT_EQ(failure.failureCase, BeatTracker::Failure::Case::noRhythmicContent);
    }
    // Input without a single sample ends in the same exception type; which case it carries isn't
    // checked.
    EXPECT_THROW(TrackAnalyzer::analyze(std::vector<float>{}, false, config), BeatTracker::Failure);
}

TEST(TrackAnalyzer, KicksOnEveryBeatFillEveryBar) {
    // 16 bars with a kick on every beat at 120 BPM after 0.25 s of silence: 8 of kicks and hats,
    // then 8 with bass line and chords, so the change of phrase marks the downbeat.
    const auto track = SynthesizedTrack::make(120, config.sampleRate, 0.25, 0,
                                              {{SynthesizedTrack::Content::kicksOnly, 8}, {SynthesizedTrack::Content::full, 8}});
    const std::vector<float>& samples = track.samples;
    const TrackAnalysis withKey = TrackAnalyzer::analyze(samples, true, config);
    EXPECT_NEAR(withKey.grid.bpm, 120, 0.05);
    EXPECT_NEAR(withKey.grid.firstDownbeat, track.firstDownbeat, 0.010);
    // The rate is written out here while the track is made at config.sampleRate, so the two must
    // agree.
    EXPECT_DOUBLE_EQ(withKey.duration, double(samples.size()) / 22050);
    EXPECT_EQ(withKey.kickPresence.size(), 16u);
    for (float presence : withKey.kickPresence) EXPECT_EQ(presence, 1);
    EXPECT_TRUE(withKey.detectedEnergy);
    // 100 points per second, with a partial last point dropped. The track lasts about 0.25 + 32 +
    // 1 = 33.25 s, which gives 3325 points.
    EXPECT_EQ(withKey.waveform.count(), std::int64_t(std::floor(100 * withKey.duration)));

    // Without the key only the key differs.
    TrackAnalysis withoutKey = TrackAnalyzer::analyze(samples, false, config);
    EXPECT_EQ(withoutKey.detectedKey, std::nullopt);
    // Once the key is copied over, a single comparison covers all the remaining fields.
    withoutKey.detectedKey = withKey.detectedKey;
    EXPECT_EQ(withoutKey, withKey);
}

TEST(TrackAnalyzer, SynthesizedDanceTracks) {
    using SynthesizedTrack::Content;
    const std::vector<SynthesizedTrack::Phrase> phrases{
        {Content::kicksOnly, 8}, {Content::full, 8}, {Content::pads, 8}, {Content::full, 8}, {Content::kicksOnly, 8}};
    for (double bpm : {124.0, 128.0}) {
        SCOPED_TRACE(bpm);
        // The two pickup kicks come before bar 0, so the first kick heard is not the downbeat. At
        // 124 BPM the kicks begin at 0.3 s and the downbeat falls at 0.3 + 2 × 60 ÷ 124 ≈ 1.268 s.
        const auto track = SynthesizedTrack::make(bpm, config.sampleRate, 0.3, 2, phrases);
        const TrackAnalysis analysis = TrackAnalyzer::analyze(track.samples, true, config);
        EXPECT_NEAR(analysis.grid.bpm, bpm, 0.01);
        EXPECT_NEAR(analysis.grid.firstDownbeat, track.firstDownbeat, 0.010);
        // Phrases change at bars 0, 8, 16 and so on, counted from the downbeat, so the phrase grid
        // needs no shift.
        EXPECT_EQ(analysis.grid.phraseOffsetBars, 0);
        // 8A is A minor on the Camelot wheel, the key of the chord loop.
        EXPECT_EQ(analysis.detectedKey, CamelotKey::parsing("8A"));
        EXPECT_EQ(analysis.sections, (std::vector<Section>{{Phase::intro, 0, 8},
                                                           {Phase::groove, 8, 16},
                                                           {Phase::breakdown, 16, 24},
                                                           {Phase::drop, 24, 32},
                                                           {Phase::outro, 32, 40}}));
        ASSERT_EQ(analysis.kickPresence.size(), 40u);
        // bar / 8 is 2 for bars 16 to 23, the pads phrase, which is the one without kicks.
        for (int bar = 0; bar < 40; ++bar)
            EXPECT_EQ(analysis.kickPresence[std::size_t(bar)], bar / 8 == 2 ? 0.0f : 1.0f) << "bar " << bar;
        EXPECT_TRUE(analysis.detectedEnergy);
    }
}
