/*
 * Checks `AudioConverter` by feeding it made-up signals and measuring what comes out: length,
 * alignment, level and channel mix. Most tests build the input as one vector per channel, run it
 * through `convertAll` with a new converter, and compare the result with the input or with a value
 * worked out by hand. The last test only constructs converters, for formats that must be refused.
 */
#include "platform/AudioConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Channels = std::vector<std::vector<float>>;

// Feeds `input` in pieces of `chunk` frames, then calls `finish` once for what the converter still
// holds back. Output of the calls gathers in the same vectors. With 10000 frames and a chunk of
// 3000 there are four calls, the last with 1000 frames. `input` needs at least one channel, the
// others must be as long as the first, and `chunk` must be positive or the loop would not end.
Channels convertAll(AudioConverter& converter, const Channels& input, std::int64_t chunk) {
    Channels output;
    const std::int64_t frames = std::int64_t(input[0].size());
    std::vector<const float*> pointers(input.size());
    for (std::int64_t done = 0; done < frames; done += chunk) {
        for (std::size_t c = 0; c < input.size(); ++c) pointers[c] = input[c].data() + done;
        converter.convert(pointers.data(), std::min(chunk, frames - done), output);
    }
    converter.finish(output);
    return output;
}

std::vector<float> sine(double frequency, double rate, std::size_t frames, float amplitude = 0.5f) {
    std::vector<float> x(frames);
    for (std::size_t n = 0; n < frames; ++n)
        x[n] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(n) / rate));
    return x;
}

// Covers the frames from `from` up to but not including `to`; the range must not be empty, as its
// length is the divisor.
double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t n = from; n < to; ++n) sum += double(x[n]) * x[n];
    return std::sqrt(sum / double(to - from));
}

// Goes by magnitude, so a negative peak counts too; among equal peaks the first wins.
std::size_t peakIndex(const std::vector<float>& x) {
    std::size_t best = 0;
    for (std::size_t n = 1; n < x.size(); ++n)
        if (std::fabs(x[n]) > std::fabs(x[best])) best = n;
    return best;
}

}  // namespace

// The comparison is exact, without a tolerance: with equal rates and channels not even rounding
// may change a sample. The chunk does not divide the length, so a short last piece is covered too.
TEST(AudioConverter, SameFormatPassesSamplesThrough) {
    const Channels input = {sine(440, 44100, 10000), sine(660, 44100, 10000)};
    AudioConverter converter(44100, 2, 0x3, 44100, 2, AudioConverter::Quality::high);
    EXPECT_EQ(convertAll(converter, input, 3000), input);
}

// A single impulse at 0.4 seconds shows any delay left in the output. From 44100 to 22050 it goes
// in at frame 17640 and must peak at 8820, give or take one frame.
TEST(AudioConverter, OutputIsAlignedWithInputAndHasTheConvertedLength) {
    const struct {
        double from, to;
    } cases[] = {{44100, 22050}, {48000, 22050}, {48000, 44100}, {22050, 44100}, {96000, 44100}};
    for (const auto quality : {AudioConverter::Quality::medium, AudioConverter::Quality::high, AudioConverter::Quality::highest}) {
        for (const auto& c : cases) {
            const std::size_t frames = std::size_t(c.from);  // one second
            Channels input = {std::vector<float>(frames, 0.0f)};
            const std::size_t impulse = std::size_t(0.4 * c.from);
            input[0][impulse] = 1.0f;
            AudioConverter converter(c.from, 1, 0, c.to, 1, quality);
            const Channels output = convertAll(converter, input, 4096);
            ASSERT_EQ(output.size(), 1u);
            EXPECT_NEAR(double(output[0].size()), c.to, 1) << c.from << " → " << c.to;
            EXPECT_NEAR(double(peakIndex(output[0])), 0.4 * c.to, 1) << c.from << " → " << c.to;
        }
    }
}

// The filter needs samples from before and after each piece, so a converter that lost its state
// between calls would differ at the seams; a chunk of 1 puts a seam at every frame.
TEST(AudioConverter, FeedingInPiecesGivesTheSameOutput) {
    const Channels input = {sine(440, 44100, 50000), sine(550, 44100, 50000)};
    AudioConverter whole(44100, 2, 0, 22050, 2, AudioConverter::Quality::medium);
    const Channels expected = convertAll(whole, input, 50000);
    for (std::int64_t chunk : {1, 999, 4096}) {
        AudioConverter pieces(44100, 2, 0, 22050, 2, AudioConverter::Quality::medium);
        const Channels output = convertAll(pieces, input, chunk);
        // Checked before the loops, which index the output up to the expected length.
        ASSERT_EQ(output[0].size(), expected[0].size()) << chunk;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t n = 0; n < expected[c].size(); ++n)
                ASSERT_NEAR(output[c][n], expected[c][n], 1e-6) << "chunk " << chunk << " sample " << n;
    }
}

TEST(AudioConverter, StereoToMonoIsTheMean) {
    const Channels input = {std::vector<float>(1000, 0.8f), std::vector<float>(1000, -0.2f)};
    AudioConverter converter(44100, 2, 0x3, 44100, 1, AudioConverter::Quality::medium);
    const Channels output = convertAll(converter, input, 1000);
    ASSERT_EQ(output.size(), 1u);
    ASSERT_EQ(output[0].size(), 1000u);
    // (0.8 - 0.2) / 2 = 0.3; a plain sum would give 0.6 and the first channel alone 0.8.
    for (float s : output[0]) ASSERT_FLOAT_EQ(s, 0.3f);
}

// At 22050 Hz nothing above 11025 Hz can be represented: 1000 and 8000 Hz must keep their level,
// while 15000 Hz must vanish rather than fold back to 7050 Hz.
TEST(AudioConverter, BothQualitiesKeepThePassbandAndRemoveWhatCannotBeRepresented) {
    for (const auto quality : {AudioConverter::Quality::medium, AudioConverter::Quality::high, AudioConverter::Quality::highest}) {
        for (const auto& [frequency, expectedGain] : {std::pair{1000.0, 1.0}, std::pair{8000.0, 1.0}, std::pair{15000.0, 0.0}}) {
            AudioConverter converter(44100, 1, 0, 22050, 1, quality);
            const Channels output = convertAll(converter, {sine(frequency, 44100, 44100)}, 8192);
            // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354, so the quotient is the
            // gain. The range leaves out both ends of the roughly 22050 output frames, where the
            // filter meets the start and stop of the tone.
            const double gain = rmsOf(output[0], 2000, 20000) / (0.5 / std::sqrt(2.0));
            EXPECT_NEAR(gain, expectedGain, 0.03) << frequency << " Hz, quality " << int(quality);
        }
    }
}

TEST(AudioConverter, FormatsWithoutAConverter) {
    const struct {
        double inRate;
        int inChannels;
        double outRate;
        int outChannels;
    } cases[] = {{44100, 2, 22050.5, 1}, {44100, 2, 0, 1}, {0, 2, 44100, 2}, {44100, 0, 44100, 2},
                 {44100, 2, 44100, 3}, {44100, 2, 44100, 0}, {44100, 65, 44100, 2}};
    for (const auto& c : cases) {
        try {
            // The constructor itself must throw, so no converter exists for a fractional or zero
            // rate or for these channel counts.
            AudioConverter converter(c.inRate, c.inChannels, 0, c.outRate, c.outChannels, AudioConverter::Quality::high);
            ADD_FAILURE() << c.inRate << "/" << c.inChannels << " → " << c.outRate << "/" << c.outChannels;
        } catch (const AudioConverter::Failure& failure) {
            EXPECT_EQ(failure.failureCase, AudioConverter::Failure::Case::setUp);
        }
    }
}
