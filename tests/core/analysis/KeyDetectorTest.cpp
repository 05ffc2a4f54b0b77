/*
 * Checks key detection stage by stage and then as a whole. averageSpectrum adds up normalised
 * frames over a limited band, tuning measures how far the spectral peaks lie from concert pitch,
 * chromagram folds the spectrum into twelve pitch classes using that tuning, and bestKey matches
 * the result against rotated key profiles. The final test runs detect on synthesised chords, and
 * an absent result stands for input without usable content.
 */
#include "analysis/KeyDetector.h"

#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Moves the profile's tonic from index 0 to `pitchClass`, with C as 0. The second modulo is needed
// because % keeps the sign in C++: for j = 0 and pitch class 7, −7 % 12 is −7, and adding 12 gives
// index 5.
std::array<float, 12> rotated(const std::array<float, 12>& profile, int pitchClass) {
    std::array<float, 12> chroma{};
    for (int j = 0; j < 12; ++j) chroma[std::size_t(j)] = profile[std::size_t(((j - pitchClass) % 12 + 12) % 12)];
    return chroma;
}

std::vector<float> mono(const Fixtures::Audio& audio) { return audio.channels.at(0); }

}  // namespace

TEST(KeyDetector, ProfilesRotatedToAKeyGiveThatKey) {
    struct Case {
        const std::array<float, 12>* profile;
        int pitchClass;
        const char* expected;
    };
    const Case cases[] = {
        {&KeyDetector::majorProfile, 7, "9B"},  // G major
        {&KeyDetector::minorProfile, 9, "8A"},  // A minor
        {&KeyDetector::majorProfile, 0, "8B"},  // C major
        {&KeyDetector::minorProfile, 0, "5A"},  // C minor
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyDetector::bestKey(rotated(*c.profile, c.pitchClass)).description(), c.expected);
    // A flat chroma correlates with nothing: the first candidate, C major, stays.
    EXPECT_EQ(KeyDetector::bestKey(std::array<float, 12>{}).description(), "8B");
}

TEST(KeyDetector, SpectrumBandAndFrames) {
    const double fs = 22050;
    const auto empty = KeyDetector::averageSpectrum({}, fs);
    EXPECT_EQ(empty.firstBin, 29);  // 78.06 Hz, at or just below 80 Hz
    EXPECT_EQ(empty.lastBin, 743);  // 1,999.9 Hz
    // Both end bins are included: 743 − 29 + 1 = 715. They are set even when the signal is empty.
    EXPECT_EQ(empty.power.size(), 715u);
    // This is 22050 / 8192, which ties the bin width to a frame of 8192 samples.
    EXPECT_DOUBLE_EQ(empty.binWidth, 2.691650390625);

    const auto tone = mono(Fixtures::sine(440, 2, fs, 1));
    // Since each frame is normalised to a sum of 1, the total power counts the frames that were
    // analysed.
    const auto framesOf = [&](std::size_t count) {
        const auto spectrum = KeyDetector::averageSpectrum(std::span(tone).first(count), fs);
        return std::accumulate(spectrum.power.begin(), spectrum.power.end(), 0.0);  // each frame sums to 1
    };
    EXPECT_EQ(framesOf(8191), 0.0);
    EXPECT_NEAR(framesOf(8192), 1.0, 1e-4);
    // One sample short of a second frame, which needs 8192 + 4096 = 12288 samples; frames
    // therefore overlap by half.
    EXPECT_NEAR(framesOf(12287), 1.0, 1e-4);
    EXPECT_NEAR(framesOf(12288), 2.0, 1e-4);

    // Too short for one frame and long but silent both lead to no key, while a single full frame
    // of tone is enough for one.
    EXPECT_EQ(KeyDetector::detect(std::span(tone).first(8191), fs), std::nullopt);
    EXPECT_EQ(KeyDetector::detect(std::vector<float>(44100, 0), fs), std::nullopt);
    EXPECT_NE(KeyDetector::detect(std::span(tone).first(8192), fs), std::nullopt);
}

TEST(KeyDetector, TuningOfASharpTone) {
    const double fs = 22050;
    // Tuning is measured in semitones, so 30 cents should be reported as 0.30.
    const double sharpA = 440 * std::pow(2.0, 0.3 / 12);  // 30 cents sharp
    const auto spectrum = KeyDetector::averageSpectrum(mono(Fixtures::sine(sharpA, 3, fs, 1)), fs);
    const double tuning = KeyDetector::tuning(spectrum);
    EXPECT_NEAR(tuning, 0.30, 0.02);
    // The measured tuning is passed on so that the sharp tone is folded onto its own pitch class,
    // index 9 counted from C.
    const auto chroma = KeyDetector::chromagram(spectrum, tuning);
    EXPECT_EQ(std::max_element(chroma.begin(), chroma.end()) - chroma.begin(), 9);  // A

    const auto inTune = KeyDetector::averageSpectrum(mono(Fixtures::sine(440, 3, fs, 1)), fs);
    EXPECT_NEAR(KeyDetector::tuning(inTune), 0.0, 0.02);
    EXPECT_EQ(KeyDetector::tuning(KeyDetector::averageSpectrum({}, fs)), 0.0);  // no peaks
}

TEST(KeyDetector, ChordsOfAKey) {
    const double fs = 22050;
    // A minor triad over an A bass, then E minor and D minor: A minor.
    const auto hz = [](int note) { return 440 * std::pow(2.0, (note - 69) / 12.0); };
    auto music = Fixtures::chord({hz(45), hz(57), hz(60), hz(64)}, 3, fs, 1);
    music = Fixtures::concat(music, Fixtures::chord({hz(52), hz(64), hz(67), hz(71)}, 1.5, fs, 1));
    music = Fixtures::concat(music, Fixtures::chord({hz(50), hz(62), hz(65), hz(69)}, 1.5, fs, 1));
    EXPECT_EQ(KeyDetector::detect(mono(music), fs), CamelotKey::parsing("8A"));
    // G major triad and D major: G major.
    auto major = Fixtures::chord({hz(43), hz(55), hz(59), hz(62)}, 3, fs, 1);
    // The tonic chord lasts twice as long as this one, which favours G as the centre. The F sharp
    // (66) in the D major chord belongs to G major but not to C major.
    major = Fixtures::concat(major, Fixtures::chord({hz(50), hz(62), hz(66), hz(69)}, 1.5, fs, 1));
    EXPECT_EQ(KeyDetector::detect(mono(major), fs), CamelotKey::parsing("9B"));
}
