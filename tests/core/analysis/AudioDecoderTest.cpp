/*
 * Checks AudioDecoder end to end by writing audio files into a per-test temporary folder, decoding
 * them and comparing samples, lengths, click positions or the reported failure with what was
 * written. Valid files mostly come from the Fixtures writer; the helpers below cut, patch or
 * assemble bytes for the files it does not supply. Failures while opening or reading are expected
 * as AudioFileReader::Failure, while a bad target rate is expected as AudioDecoderError. Mono
 * decodes mostly run at 22050 Hz and stereo ones at 44100 Hz, so many checks compare the same
 * moment at two rates.
 */
#include "analysis/AudioDecoder.h"

#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Fixtures::Format;

namespace {

std::string nameOf(Format format) { return Fixtures::extension(format); }

// Start frames of the clicks in `samples`: the first sample above `threshold` after at least
// `gap` quiet samples.
std::vector<long> clickStarts(const std::vector<float>& samples, float threshold, long gap) {
    std::vector<long> starts;
    // Starting just beyond the gap lets a click at sample 0 count: with a gap of 1000 this is
    // -1001, and 0 - (-1001) = 1001 > 1000.
    long lastLoud = -gap - 1;
    for (long i = 0; i < long(samples.size()); ++i) {
        if (std::fabs(samples[std::size_t(i)]) <= threshold) continue;
        // With a gap of 3 and a loud sample at 10, a loud sample at 14 starts a new click, because
        // 11, 12 and 13 were quiet; one at 13 still belongs to the old click.
        if (i - lastLoud > gap) starts.push_back(i);
        // Updated on every loud sample, so quiet is measured from the end of a click and a click
        // longer than the gap is not split.
        lastLoud = i;
    }
    return starts;
}

double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    // Clamping makes the default SIZE_MAX mean "to the end"; a range that is empty or starts past
    // the end yields 0 instead of a division by zero.
    to = std::min(to, x.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Signal-to-error ratio in dB of `decoded` against `original`, sample by sample (no shift).
double matchDB(const std::vector<float>& original, const std::vector<float>& decoded) {
    double signal = 0, error = 0;
    // Only the common length is compared, so a decode that is too short can still score well;
    // callers check the lengths separately.
    for (std::size_t i = 0; i < std::min(original.size(), decoded.size()); ++i) {
        signal += double(original[i]) * original[i];
        error += (double(decoded[i]) - original[i]) * (double(decoded[i]) - original[i]);
    }
    // The floor keeps identical signals from dividing by zero. An error with a tenth of the
    // signal's amplitude gives a power ratio of 100, that is 20 dB.
    return 10 * std::log10(signal / std::max(error, 1e-30));
}

// Runs the operation and returns the case of the reader failure it throws. Any other exception
// passes through and fails the test in GoogleTest.
template <typename Operation>
AudioFileReader::Failure::Case readerFailureOf(Operation operation) {
    try {
        operation();
    } catch (const AudioFileReader::Failure& failure) {
        return failure.failureCase;
    }
    // The failure recorded here is what fails the test; the value returned after it only satisfies
    // the return type and could even match a caller that expects `open`.
    ADD_FAILURE() << "no reader failure";
    return AudioFileReader::Failure::Case::open;
}

// Sets the 36-bit total sample count in the stream information block of a FLAC file (which
// follows the 4-byte marker and a 4-byte block header; the count ends the block's first 18 bytes).
void patchFlacTotalSamples(const fs::path& file, std::uint64_t total) {
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the file.
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    char bytes[5];
    // The count's 36 bits are four and a half bytes, so it begins in the low half of the block's
    // byte 13 and ends with byte 17.
    stream.seekg(8 + 13);
    stream.read(bytes, 5);
    // The high half of this byte belongs to the bits-per-sample field and must be kept; only the
    // top four bits of the count go into the low half.
    bytes[0] = char((bytes[0] & 0xF0) | ((total >> 32) & 0x0F));
    // The remaining 32 bits are stored most significant byte first: i = 1 takes the bits from 24
    // up, i = 4 the lowest eight.
    for (int i = 1; i < 5; ++i) bytes[i] = char(total >> (8 * (4 - i)));
    // The write position has to be set again: the read moved on by five bytes, and a file stream
    // needs a seek between reading and writing.
    stream.seekp(8 + 13);
    stream.write(bytes, 5);
}

// A FLAC file split into its marker with the metadata blocks, and its audio frames.
struct FlacParts {
    std::string metadata;
    std::string frames;
};

FlacParts flacParts(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 4;  // "fLaC"
    bool last = false;
    // Follows the chain of metadata blocks until one is flagged as last; the size check ends the
    // walk when no complete block header is left.
    while (!last && at + 4 <= bytes.size()) {
        // The top bit of a block header's first byte marks the last metadata block; the other
        // seven bits hold its type.
        last = (static_cast<unsigned char>(bytes[at]) & 0x80) != 0;
        // The length is 24 bits, most significant byte first, and excludes the header itself. The
        // casts stop bytes of 0x80 and above from being sign-extended.
        const std::size_t length = std::size_t(static_cast<unsigned char>(bytes[at + 1])) << 16 |
                                   std::size_t(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                                   static_cast<unsigned char>(bytes[at + 3]);
        at += 4 + length;
    }
    // If a block length points past the end of the bytes, the second substr throws
    // std::out_of_range, so a malformed file does not yield empty frames unnoticed.
    return {bytes.substr(0, at), bytes.substr(at)};
}

// The temporary stream is closed at the end of the statement, so the file is complete when the
// function returns.
void writeBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// A stereo 44.1 kHz FLAC file of 32 bits a sample (which the fixture writer cannot make):
// `frames` frames of a quiet square wave, stored verbatim in blocks of 4096.
std::string flac32(std::uint32_t frames) {
    constexpr std::uint32_t block = 4096;
    std::string out = "fLaC";
    // The explicit lengths here and below are needed because the literals contain zero bytes, at
    // which a conversion from a plain C string would stop.
    out += std::string("\x80\0\0\x22", 4);  // the last block, STREAMINFO, 34 bytes
    out += std::string("\x10\0\x10\0", 4);  // block sizes 4096 … 4096
    out += std::string(6, '\0');              // frame sizes unknown
    // 44100 Hz (20 bits), 2 channels (3 bits: 1), 32 bits (5 bits: 31), total samples (36 bits).
    const std::uint64_t packed = std::uint64_t(44100) << 44 | std::uint64_t(1) << 41 | std::uint64_t(31) << 36 | frames;
    // The four fields fill exactly 64 bits (20 + 3 + 5 + 36) and are written most significant byte
    // first.
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(char(packed >> shift));
    out += std::string(16, '\0');  // no MD5 signature
    // CRC-8 with polynomial 0x07 and initial value 0, processed from the high bit; it protects the
    // frame header.
    auto crc8 = [](const std::string& bytes, std::size_t from) {
        unsigned crc = 0;
        for (std::size_t i = from; i < bytes.size(); ++i) {
            crc ^= static_cast<unsigned char>(bytes[i]);
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        }
        return char(crc);
    };
    // CRC-16 with polynomial 0x8005 and initial value 0; it protects the whole frame, so it has to
    // be computed last.
    auto crc16 = [](const std::string& bytes, std::size_t from) {
        unsigned crc = 0;
        for (std::size_t i = from; i < bytes.size(); ++i) {
            crc ^= unsigned(static_cast<unsigned char>(bytes[i])) << 8;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
        return crc;
    };
    // The last block may be shorter: 132300 frames make 32 full blocks (131072 frames) and a 33rd
    // of 1228.
    for (std::uint32_t first = 0, number = 0; first < frames; first += block, ++number) {
        const std::uint32_t count = std::min(block, frames - first);
        // Both checksums start from this offset, so that they cover this frame only and not the
        // file before it.
        const std::size_t start = out.size();
        // Sync, fixed block size; size given after the number, 44.1 kHz; two channels, 32 bits.
        out += std::string("\xFF\xF8\x79\x1E", 4);
        if (number < 0x80) {  // the frame number, coded as UTF-8 codes a character
            out.push_back(char(number));
        } else {
            // The two-byte form reaches frame number 2047, which limits this helper to 2048 blocks
            // or 8388608 frames.
            out.push_back(char(0xC0 | (number >> 6)));
            out.push_back(char(0x80 | (number & 0x3F)));
        }
        // The header stores the size minus one in 16 bits: 4096 becomes 0x0FFF, and a final 1228
        // becomes 0x04CB.
        out.push_back(char((count - 1) >> 8));
        out.push_back(char((count - 1) & 0xFF));
        // The checksum is computed before it is appended, so it covers the header without itself.
        out.push_back(crc8(out, start));
        // Channels are not interleaved in a FLAC frame; each one is a complete subframe.
        for (int channel = 0; channel < 2; ++channel) {
            out.push_back('\x02');  // a verbatim subframe
            for (std::uint32_t i = 0; i < count; ++i) {
                // The sign flips every 50 samples, a 441 Hz square at 44.1 kHz, and 2^28 of 2^31
                // is a level of 0.125. Counting from `first` keeps the phase running across
                // blocks.
                const std::int32_t value = ((first + i) / 50 % 2 == 0 ? 1 : -1) * (1 << 28);
                for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(std::uint32_t(value) >> shift));
            }
        }
        // Covers the header with its CRC-8 and both subframes; the result follows with its high
        // byte first.
        const unsigned crc = crc16(out, start);
        out.push_back(char(crc >> 8));
        out.push_back(char(crc & 0xFF));
    }
    return out;
}

class AudioDecoderFiles : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture object for each test, so every test has a folder of its
    // own and file names need to be unique only within one test.
    Fixtures::TempDir dir;
    fs::path write(const Fixtures::Audio& audio, Format format, const std::string& name) {
        return Fixtures::write(audio, format, dir.path(), name);
    }
};

}  // namespace

// Decodes one signal from five formats along both paths. The match is taken without searching for
// a shift, so encoder delay left in the output would lower the score as well as change the length.
TEST_F(AudioDecoderFiles, EveryFormatDecodesToTheSamplesItWasWrittenFrom) {
    // A chord with some movement, 2 s at 44.1 kHz; left and right differ in level so a swap shows.
    Fixtures::Audio audio = Fixtures::chord({220, 277.18, 329.63, 1244.5}, 2.0, 44100, 2);
    for (float& s : audio.channels[1]) s *= 0.5f;
    const struct {
        Format format;
        double minimumMatchDB;  // PCM only loses to 16-bit rounding; lossy codecs far more
    } cases[] = {{Format::wav, 80}, {Format::aiff, 80}, {Format::flac, 80}, {Format::mp3, 20}, {Format::m4a, 20}};
    for (const auto& c : cases) {
        const fs::path file = write(audio, c.format, "chord");
        const PCMBuffer stereo = AudioDecoder::decodeStereo(file.string(), 44100);
        ASSERT_EQ(stereo.channels.size(), 2u) << nameOf(c.format);
        EXPECT_EQ(stereo.sampleRate, 44100);
        // Encoder delay and padding are removed: same length, no shift.
        EXPECT_EQ(stereo.channels[0].size(), audio.channels[0].size()) << nameOf(c.format);
        EXPECT_EQ(stereo.channels[1].size(), audio.channels[1].size()) << nameOf(c.format);
        EXPECT_GT(matchDB(audio.channels[0], stereo.channels[0]), c.minimumMatchDB) << nameOf(c.format);
        EXPECT_GT(matchDB(audio.channels[1], stereo.channels[1]), c.minimumMatchDB) << nameOf(c.format);

        // The two level windows below cover the same stretch of time, 2000 to 40000 at 22050 Hz
        // and 4000 to 80000 at 44100 Hz, and leave out the ends of the file.
        const std::vector<float> mono = AudioDecoder::decodeMono(file.string(), 22050);
        EXPECT_EQ(mono.size(), audio.channels[0].size() / 2) << nameOf(c.format);
        // Two channels mixed to one are their mean: 0.75 of the left channel's level here.
        EXPECT_NEAR(rms(mono, 2000, 40000) / rms(audio.channels[0], 4000, 80000), 0.75, 0.05) << nameOf(c.format);

        // MP3 gets 0.06 s of slack, slightly more than two frames of 1152 samples (52 ms); the
        // other formats must give the duration practically exactly.
        EXPECT_NEAR(AudioDecoder::duration(file.string()), 2.0, c.format == Format::mp3 ? 0.06 : 1e-9)
            << nameOf(c.format);
    }
}

TEST_F(AudioDecoderFiles, PCMDecodesBitExactAtItsOwnRate) {
    // 16-bit values survive the float path unchanged.
    const Fixtures::Audio audio = Fixtures::sine(1000, 0.5, 44100, 2);
    const fs::path file = write(audio, Format::wav, "sine");
    const PCMBuffer stereo = AudioDecoder::decodeStereo(file.string(), 44100);
    // Exact comparison works because scaling by 32768, a power of two, loses nothing in float and
    // a 16-bit value fits its significand: 0.5 becomes 16384 and then 0.5 again.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < audio.channels[c].size(); ++i)
            ASSERT_EQ(stereo.channels[c][i], std::nearbyint(audio.channels[c][i] * 32768.0f) / 32768.0f) << i;
}

TEST_F(AudioDecoderFiles, HeaderDurationWithoutDecoding) {
    const Fixtures::Audio tenSeconds = Fixtures::silence(10.0, 44100, 2);
    ASSERT_EQ(tenSeconds.frames(), 441000);
    const fs::path file = write(tenSeconds, Format::wav, "ten");
    EXPECT_EQ(AudioDecoder::duration(file.string()), 10.0);

    // The duration is the header's claim: with most of the audio cut away it still reads 10 s.
    const fs::path flac = write(Fixtures::sine(440, 10.0, 44100, 2), Format::flac, "ten");
    // With a quarter of the bytes left, a duration found by counting decoded frames would fall
    // well short of 10 s.
    fs::resize_file(flac, fs::file_size(flac) / 4);
    EXPECT_EQ(AudioDecoder::duration(flac.string()), 10.0);
}

TEST_F(AudioDecoderFiles, ChannelCounts) {
    // Mono through the stereo decode: two identical channels, at the requested rate.
    const fs::path mono = write(Fixtures::sine(440, 0.5, 44100, 1), Format::flac, "mono");
    const PCMBuffer fromMono = AudioDecoder::decodeStereo(mono.string(), 44100);
    ASSERT_EQ(fromMono.channels.size(), 2u);
    // Exact equality, not closeness: both output channels have to carry the same samples when the
    // source has only one.
    EXPECT_EQ(fromMono.channels[0], fromMono.channels[1]);
    EXPECT_EQ(fromMono.channels[0].size(), 22050u);

    // Six channels: front left and right keep their own signals.
    Fixtures::Audio six = Fixtures::silence(0.5, 44100, 6);
    const Fixtures::Audio left = Fixtures::sine(300, 0.5, 44100, 1, 0.9f);
    const Fixtures::Audio right = Fixtures::sine(3000, 0.5, 44100, 1, 0.9f);
    six.channels[0] = left.channels[0];
    six.channels[1] = right.channels[0];
    const PCMBuffer stereo = AudioDecoder::decodeStereo(write(six, Format::wav, "six").string(), 44100);
    ASSERT_EQ(stereo.channels.size(), 2u);
    ASSERT_EQ(stereo.channels[0].size(), 22050u);
    // Normalised by both levels, so it is 1 for the same waveform at any gain and the downmix may
    // scale the fronts. `b` must be at least as long as `a`, which the length assertion above
    // ensures. A swap would show as a value near 0, since 300 Hz and 3000 Hz are unrelated over
    // whole cycles.
    const auto correlation = [](const std::vector<float>& a, const std::vector<float>& b) {
        double along = 0;
        for (std::size_t i = 0; i < a.size(); ++i) along += double(a[i]) * b[i];
        return along / double(a.size()) / (rms(a) * rms(b));
    };
    EXPECT_GT(correlation(stereo.channels[0], left.channels[0]), 0.99);
    EXPECT_GT(correlation(stereo.channels[1], right.channels[0]), 0.99);

    // The same near-full-scale signal on all six: the downmix cannot clip.
    for (auto& channel : six.channels) channel = left.channels[0];
    const PCMBuffer loud = AudioDecoder::decodeStereo(write(six, Format::wav, "loud").string(), 44100);
    // The peak is taken over both output channels. The upper bound rules out clipping, the lower
    // one a downmix that avoids it by almost muting the 0.9 input.
    float peak = 0;
    for (const auto& channel : loud.channels)
        for (float s : channel) peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.3f);
}

TEST_F(AudioDecoderFiles, ClicksLandOnTheSameSamplesInEveryDecode) {
    // A grid found on the analysis decode must line up with the playback decode to the sample.
    const Fixtures::Audio clicks = Fixtures::clickTrack(120, 8, 44100, 2, 0.3);
    // At 120 a minute the clicks are 0.5 s apart: 22050 samples here, 11025 in the mono decode.
    // The gaps of 2000 and 1000 samples both last about 45 ms, long enough to bridge the zero
    // crossings within a click and far shorter than the spacing.
    const std::vector<long> written = clickStarts(clicks.channels[0], 0.05f, 2000);
    ASSERT_EQ(written.size(), 16u);

    const std::vector<float> wav = AudioDecoder::decodeMono(write(clicks, Format::wav, "clicks").string(), 22050);
    const std::vector<float> mp3 = AudioDecoder::decodeMono(write(clicks, Format::mp3, "clicks").string(), 22050);
    const std::vector<long> wavClicks = clickStarts(wav, 0.05f, 1000);
    const std::vector<long> mp3Clicks = clickStarts(mp3, 0.05f, 1000);
    // The counts are asserted first because the loop below indexes all three lists together.
    ASSERT_EQ(wavClicks.size(), written.size());
    ASSERT_EQ(mp3Clicks.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_NEAR(mp3Clicks[i], wavClicks[i], 1) << "click " << i;
        // The mono decode runs at half the written rate, so a click written at sample 13230
        // belongs at 6615.
        EXPECT_NEAR(wavClicks[i], written[i] / 2.0, 1) << "click " << i;
    }

    // From a 48 kHz file, both decode paths put each click at its time × their rate.
    const Fixtures::Audio clicks48 = Fixtures::clickTrack(120, 4, 48000, 2, 0.3);
    const fs::path file48 = write(clicks48, Format::flac, "clicks48");
    const std::vector<long> analysis = clickStarts(AudioDecoder::decodeMono(file48.string(), 22050), 0.05f, 1000);
    const std::vector<long> playback =
        clickStarts(AudioDecoder::decodeStereo(file48.string(), 44100).channels[0], 0.05f, 2000);
    ASSERT_EQ(analysis.size(), 8u);
    ASSERT_EQ(playback.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // The first click is at 0.3 s and the next ones follow every 0.5 s; click 3 is at 1.8 s,
        // sample 39690 at 22050 Hz and 79380 at 44100 Hz.
        const double seconds = 0.3 + 0.5 * double(i);
        EXPECT_NEAR(analysis[i], seconds * 22050, 1.5) << i;
        EXPECT_NEAR(playback[i], seconds * 44100, 1.5) << i;
    }
}

TEST_F(AudioDecoderFiles, ResampledLengthFollowsTheWholeFile) {
    const fs::path file = write(Fixtures::sine(440, 3.0, 48000, 2), Format::wav, "sine48");
    const struct {
        double rate;
        std::size_t frames;
    } cases[] = {{22050, 66150}, {44100, 132300}, {48000, 144000}, {8000, 24000}};
    for (const auto& c : cases) {
        // Each expected length is 3 s times the rate. A rate converter holds samples back until it
        // is flushed, so a lost tail would show here as a shorter result.
        EXPECT_NEAR(double(AudioDecoder::decodeMono(file.string(), c.rate).size()), double(c.frames), 1) << c.rate;
        const PCMBuffer stereo = AudioDecoder::decodeStereo(file.string(), c.rate);
        EXPECT_NEAR(double(stereo.channels[0].size()), double(c.frames), 1) << c.rate;
        EXPECT_EQ(stereo.sampleRate, c.rate);
    }
}

// Pins how much of an MP3's end may be missing: up to 4.5 s the remaining audio is returned, from
// 6 s on both decode paths report a read failure. The limit itself lies somewhere between these
// cases.
TEST_F(AudioDecoderFiles, CutShortMP3) {
    const fs::path whole = write(Fixtures::sine(440, 30, 44100, 2), Format::mp3, "whole");
    const auto bytes = fs::file_size(whole);
    // Converts seconds to bytes for a constant 192 kbit/s, 24000 bytes a second; the cuts are only
    // right while the fixture's MP3 files use that rate.
    const double bytesPerSecond = 192000.0 / 8;
    const struct {
        double secondsMissing;
        bool decodes;
    } cases[] = {{0.5, true}, {2.0, true}, {4.5, true}, {6.0, false}, {15.0, false}};
    for (const auto& c : cases) {
        // Tenths of a second keep the names distinct (4.5 becomes cut45), which matters because
        // copy_file throws when the target exists.
        const fs::path cut = dir.path() / ("cut" + std::to_string(int(c.secondsMissing * 10)) + ".mp3");
        fs::copy_file(whole, cut);
        // Mid-frame, as a broken download ends.
        fs::resize_file(cut, bytes - std::uintmax_t(c.secondsMissing * bytesPerSecond) - 101);
        if (c.decodes) {
            const std::vector<float> mono = AudioDecoder::decodeMono(cut.string(), 22050);
            // The length is that of the audio still present, about 28 s when 2 s are missing, and
            // is not padded to the original 30 s.
            EXPECT_NEAR(double(mono.size()) / 22050, 30 - c.secondsMissing, 0.1) << c.secondsMissing;
        } else {
            EXPECT_EQ(readerFailureOf([&] { AudioDecoder::decodeMono(cut.string(), 22050); }),
                      AudioFileReader::Failure::Case::read)
                << c.secondsMissing;
            EXPECT_EQ(readerFailureOf([&] { AudioDecoder::decodeStereo(cut.string(), 44100); }),
                      AudioFileReader::Failure::Case::read)
                << c.secondsMissing;
        }
    }
}

TEST_F(AudioDecoderFiles, DamageEndsADecodeOnlyInTheLastSecondsOfTheAudio) {
    // 40 s of FLAC, with the total sample count its header gives or, as streaming encoders
    // write it, without one; 400 bytes overwritten at a fraction of its audio frames.
    const fs::path whole = write(Fixtures::sine(440, 40, 44100, 2), Format::flac, "whole");
    const FlacParts parts = flacParts(whole);
    // Makes sure that 400 bytes are a small spot of damage and that they fit behind the 95 % mark,
    // where at least 5000 bytes remain.
    ASSERT_GT(parts.frames.size(), 100000u);
    const struct {
        bool statesLength;
        double damagedAt;  // fraction of the frames' bytes; negative: none
        bool decodes;
        double minimumSeconds, maximumSeconds;
    } cases[] = {
        {false, -1, true, 39.99, 40.01},
        {false, 0.5, false, 0, 0},    // was cut to its first 20 s, unsaid
        {false, 0.15, false, 0, 0},
        {false, 0.95, true, 35, 38.5},  // a cut-off end: kept up to the damage
        {true, 0.5, false, 0, 0},
        {true, 0.95, true, 35, 38.5},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "length stated " << c.statesLength << ", damaged at " << c.damagedAt);
        std::string frames = parts.frames;
        // Replaces 400 bytes with as many others, so the file keeps its size and the frames after
        // the damage stay where they were. The tone is steady, so a byte fraction is roughly a
        // time fraction: 0.95 falls near 38 s of 40.
        if (c.damagedAt >= 0) frames.replace(std::size_t(c.damagedAt * double(frames.size())), 400, std::string(400, '\x55'));
        const fs::path file = dir.path() / ("damaged" + std::to_string(number++) + ".flac");
        writeBytes(file, parts.metadata + frames);
        // A total of 0 means "unknown" in FLAC, which leaves the reader no stated length to
        // compare with.
        if (!c.statesLength) patchFlacTotalSamples(file, 0);
        if (c.decodes) {
            const double seconds = double(AudioDecoder::decodeMono(file.string(), 22050).size()) / 22050;
            EXPECT_GE(seconds, c.minimumSeconds);
            EXPECT_LE(seconds, c.maximumSeconds);
        } else {
            EXPECT_EQ(readerFailureOf([&] { AudioDecoder::decodeMono(file.string(), 22050); }),
                      AudioFileReader::Failure::Case::read);
            EXPECT_EQ(readerFailureOf([&] { AudioDecoder::decodeStereo(file.string(), 44100); }),
                      AudioFileReader::Failure::Case::read);
        }
    }
}

TEST_F(AudioDecoderFiles, ASampleRateThatChangesWithinTheFileIsRefusedWithItsReason) {
    // 5 s at 44.1 kHz, then the frames of 12 s at 48 kHz, under a header without a length.
    const FlacParts first = flacParts(write(Fixtures::sine(440, 5, 44100, 2), Format::flac, "first"));
    // These 12 s are longer than any missing end that CutShortMP3 shows being accepted (4.5 s), so
    // dropping them cannot pass as a cut-off tail.
    const FlacParts second = flacParts(write(Fixtures::sine(660, 12, 48000, 2), Format::flac, "second"));
    const fs::path file = dir.path() / "changes.flac";
    // Only the first file's metadata is kept, so the header says 44.1 kHz throughout and the
    // change appears only in the headers of the later frames.
    writeBytes(file, first.metadata + first.frames + second.frames);
    // The first header's own count covers just its 5 s and would otherwise mark the end of the
    // audio there.
    patchFlacTotalSamples(file, 0);
    try {
        AudioDecoder::decodeMono(file.string(), 22050);
        ADD_FAILURE() << "decoded the first 5 s as the whole file";
    } catch (const AudioFileReader::Failure& failure) {
        EXPECT_EQ(failure.failureCase, AudioFileReader::Failure::Case::read);
        EXPECT_NE(std::string(failure.what()).find("the sample rate changes within the file"), std::string::npos)
            << failure.what();
    }
}

TEST_F(AudioDecoderFiles, AFormatTheLibraryCannotDecodeIsRefusedAsSuch) {
    // 32 bits a sample: FFmpeg before 6.0 finds no frame in it, which once read as audio that
    // ends 3 s before the length its header gives.
    const fs::path file = dir.path() / "thirty-two.flac";
    writeBytes(file, flac32(3 * 44100));
    // Two outcomes pass, since libraries differ: the whole 3 s are decoded, or the file is refused
    // on opening for want of a decoder. A shorter result or a read failure does not.
    try {
        const double seconds = double(AudioDecoder::decodeMono(file.string(), 22050).size()) / 22050;
        EXPECT_NEAR(seconds, 3.0, 0.01) << "a library that decodes it decodes it whole";
    } catch (const AudioFileReader::Failure& failure) {
        EXPECT_EQ(failure.failureCase, AudioFileReader::Failure::Case::open) << failure.what();
        EXPECT_NE(std::string(failure.what()).find("No decoder for its audio"), std::string::npos) << failure.what();
    }
}

TEST_F(AudioDecoderFiles, FilesThatDoNotOpenPassTheOpenErrorOn) {
    const fs::path text = dir.path() / "notes.mp3";
    std::ofstream(text) << "These are my notes, not a song.\nSecond line.\n";
    const fs::path empty = dir.path() / "empty.wav";
    // The braces matter: with parentheses this would declare a new stream variable named `empty`
    // instead of creating the file.
    std::ofstream{empty};
    const fs::path missing = dir.path() / "missing.flac";
    const fs::path folder = dir.path() / "folder.m4a";
    fs::create_directory(folder);
    const fs::path garbage = dir.path() / "garbage.flac";
    {
        std::ofstream out(garbage, std::ios::binary);
        std::uint32_t state = 1;
        // A linear congruential generator with a fixed seed gives the same bytes on every run; the
        // top eight bits are used because the low bits of such a generator repeat quickly.
        for (int i = 0; i < 50000; ++i) out.put(char((state = state * 1664525u + 1013904223u) >> 24));
    }

    for (const fs::path& file : {text, empty, missing, folder, garbage}) {
        const std::string url = file.string();
        // Each of the five files goes through all three entry points, as each must report the
        // failure itself. The lambdas refer to `url`, which outlives them within this iteration.
        for (const auto& operation : std::vector<std::function<void()>>{
                 [&] { AudioDecoder::duration(url); },
                 [&] { AudioDecoder::decodeMono(url, 22050); },
                 [&] { AudioDecoder::decodeStereo(url, 44100); },
             }) {
            try {
                operation();
                ADD_FAILURE() << file.filename() << " opened";
            } catch (const AudioFileReader::Failure& failure) {
                EXPECT_EQ(failure.failureCase, AudioFileReader::Failure::Case::open) << file.filename();
                // The message has to name the file for the reader of a log, while `location` has
                // to return the argument exactly as it was passed.
                EXPECT_NE(std::string(failure.what()).find(file.string()), std::string::npos) << failure.what();
                EXPECT_EQ(failure.location, url);
            }
        }
    }
}

TEST_F(AudioDecoderFiles, OnlyLocalFilesAreOpened) {
    const fs::path file = write(Fixtures::sine(440, 0.2, 44100, 1), Format::wav, "local file");
    const std::string path = file.string();
    // The same file under every accepted spelling.
    std::string encoded;
    // The space in the file name is what makes the encoded form differ from the path, so the URL
    // spellings work only if the decoder undoes the encoding.
    for (char c : path) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    for (const std::string& url : {path, "file://" + encoded, "file://localhost" + encoded, "FILE:" + encoded}) {
        EXPECT_EQ(AudioDecoder::decodeMono(url, 44100).size(), 8820u) << url;
    }

    // The "concat:" and "subfile:" entries point at a file that exists, so their refusal has to
    // come from the prefix and not from a missing file.
    for (const std::string& url : std::vector<std::string>{"http://127.0.0.1:9/a.mp3", "https://example.com/a.mp3", "pipe:0", "concat:" + path,
                                  "subfile:" + path, "data:audio/wav;base64,AAAA", "file://example.com" + encoded,
                                  "ftp://host/a.flac"}) {
        // Expecting `notLocal` instead of `open` shows that the form of the address was rejected,
        // not that an attempt to open it failed.
        EXPECT_EQ(readerFailureOf([&] { AudioDecoder::decodeMono(url, 22050); }),
                  AudioFileReader::Failure::Case::notLocal)
            << url;
    }

    // A name that looks like a protocol is just a name inside a folder.
    const fs::path odd = dir.path() / "pipe:0.wav";
    fs::copy_file(file, odd);
    EXPECT_EQ(AudioDecoder::decodeMono(odd.string(), 44100).size(), 8820u);
}

TEST_F(AudioDecoderFiles, ReferencesInsideAFileStayLocal) {
    // A playlist or script that points elsewhere must not make the decoder connect anywhere.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    // Zero initialisation leaves the port at 0, which asks the system for any free one;
    // getsockname below reads back the port it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // From here on the system completes connections into the backlog by itself, so an attempt made
    // during a decode would still be waiting when accept is called.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string remote = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/track.mp3";

    // The decoder takes any file the library opens (the scanner limits extensions), so a
    // playlist file is opened as such.
    const fs::path playlist = dir.path() / "playlist.m3u8";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" << remote << "\n#EXT-X-ENDLIST\n";
    const fs::path script = dir.path() / "script.flac";
    std::ofstream(script) << "ffconcat version 1.0\nfile '" << remote << "'\n";

    for (const fs::path& file : {playlist, script}) {
        // Any exception will do, since the point is the connection and not which failure is
        // reported.
        EXPECT_ANY_THROW(AudioDecoder::decodeMono(file.string(), 22050)) << file.filename();
    }
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the decoder connected to " << remote;
    ::close(listener);
}

TEST_F(AudioDecoderFiles, AbsurdHeaderLengthDoesNotDriveAllocation) {
    const fs::path file = write(Fixtures::sine(440, 1.0, 44100, 2), Format::flac, "absurd");
    patchFlacTotalSamples(file, 0xFFFFFFFFFull);  // 18 days of audio claimed by a small file
    // 2^36 - 1 samples at 44.1 kHz are about 1.56 million seconds, so the header's claim is
    // reported as it stands.
    EXPECT_GT(AudioDecoder::duration(file.string()), 1e6);
    // The audio that is there decodes until the file ends, days before its header's end.
    EXPECT_EQ(readerFailureOf([&] { AudioDecoder::decodeStereo(file.string(), 44100); }),
              AudioFileReader::Failure::Case::read);

#if defined(RAVELMINT_ADDRESS_SANITIZER)
    // Skipping leaves the test at this point; the checks above have already run in this build too.
    GTEST_SKIP() << "address-space limits do not mix with the address sanitizer";
#else
    // With the address space limited far below what the header's length would reserve
    // (275 GB per channel), decoding still fails only with the read error.
    EXPECT_EXIT(
        {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(768) << 20;
            setrlimit(RLIMIT_AS, &limit);
            try {
                // EXPECT_EXIT runs its statement in a child process, so the 768 MiB limit does not
                // touch the tests that follow.
                AudioDecoder::decodeStereo(file.string(), 44100);
            } catch (const AudioFileReader::Failure&) {
                // The exit code tells the outcomes apart: 0 for the reader's failure, 2 for
                // running out of memory, 3 for a decode that returned. _Exit ends the child
                // without running destructors or exit handlers.
                std::_Exit(0);
            } catch (const std::bad_alloc&) {
                std::_Exit(2);
            }
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(AudioDecoderFiles, SamplesThatAreNotNumbersDecodeAsSilence) {
    // A 32-bit float WAV (written by hand: the fixture writer makes integer PCM) whose samples
    // include NaN and infinities around a steady 0.5.
    std::vector<float> samples(2 * 4410, 0.5f);
    // Samples are interleaved, so index 100 is frame 50 on the left, 201 is frame 100 on the right
    // and 3001 is frame 1500 on the right.
    samples[100] = std::numeric_limits<float>::quiet_NaN();
    samples[201] = std::numeric_limits<float>::infinity();
    samples[3001] = -std::numeric_limits<float>::infinity();
    const auto bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    std::string wav = "RIFF";
    // WAV stores its numbers least significant byte first, hence the shifts that grow with `i`.
    auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(char((v >> (8 * i)) & 0xff)); };
    auto put16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) wav.push_back(char((v >> (8 * i)) & 0xff)); };
    // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk, 8 for the
    // data chunk's header, then the samples.
    put32(36 + bytes);
    wav += "WAVEfmt ";
    put32(16);
    put16(3);  // IEEE float
    put16(2);
    put32(44100);
    // A frame is two channels of 4 bytes, so the byte rate is 44100 × 8 and the block size that
    // follows is 8.
    put32(44100 * 8);
    put16(8);
    put16(32);
    wav += "data";
    put32(bytes);
    wav.append(reinterpret_cast<const char*>(samples.data()), bytes);
    const fs::path file = dir.path() / "float.wav";
    std::ofstream(file, std::ios::binary) << wav;

    // The second rate matters because a resampling filter would spread one NaN or infinity over
    // its neighbours, so such samples have to be replaced before conversion.
    for (double rate : {44100.0, 22050.0}) {
        SCOPED_TRACE(rate);
        const PCMBuffer decoded = AudioDecoder::decodeStereo(file.string(), rate);
        for (const std::vector<float>& channel : decoded.channels) {
            // Without this an empty channel would pass the loop below without a single check.
            ASSERT_FALSE(channel.empty());
            for (float x : channel) ASSERT_TRUE(std::isfinite(x));
        }
    }
    const PCMBuffer own = AudioDecoder::decodeStereo(file.string(), 44100);
    EXPECT_EQ(own.channels[0][50], 0.0f);
    EXPECT_EQ(own.channels[1][100], 0.0f);
    // The next frame must be untouched: only the bad sample becomes silence, not the stretch
    // around it.
    EXPECT_EQ(own.channels[0][51], 0.5f);
}

TEST_F(AudioDecoderFiles, EmptyAudio) {
    const fs::path file = write(Fixtures::silence(0, 44100, 2), Format::wav, "nothing");
    EXPECT_EQ(AudioDecoder::duration(file.string()), 0.0);
    EXPECT_TRUE(AudioDecoder::decodeMono(file.string(), 22050).empty());
    const PCMBuffer stereo = AudioDecoder::decodeStereo(file.string(), 44100);
    // Even without any frames there must be two channels, so callers can index both.
    ASSERT_EQ(stereo.channels.size(), 2u);
    EXPECT_TRUE(stereo.channels[0].empty() && stereo.channels[1].empty());
}

TEST_F(AudioDecoderFiles, RatesWithoutAConverterAreUnsupported) {
    const fs::path file = write(Fixtures::sine(440, 0.2, 44100, 2), Format::wav, "sine");
    // Zero, negative, fractional and not-a-number rates are all refused. The file itself is valid,
    // so the rate is the only possible reason.
    for (double rate : {0.0, -44100.0, 22050.5, std::nan("")}) {
        try {
            AudioDecoder::decodeMono(file.string(), rate);
            ADD_FAILURE() << rate << " decoded";
        } catch (const AudioDecoderError& error) {
            EXPECT_EQ(error.failureCase, AudioDecoderError::Case::unsupportedFormat);
            EXPECT_EQ(error.url, file.string());
            EXPECT_STREQ(error.what(), "Unsupported audio format");
        }
    }
}

TEST(AudioDecoderError, Texts) {
    const AudioDecoderError failed = AudioDecoderError::conversionFailed("file:///a.mp3", "bad input");
    EXPECT_EQ(failed.failureCase, AudioDecoderError::Case::conversionFailed);
    EXPECT_STREQ(failed.what(), "Could not decode: bad input");
    EXPECT_EQ(failed.url, "file:///a.mp3");
    // An empty detail is replaced by "unknown", so the message does not end at the colon.
    EXPECT_STREQ(AudioDecoderError::conversionFailed("x", "").what(), "Could not decode: unknown");
}

TEST_F(AudioDecoderFiles, TwelveDecodesAtOnceAgreeWithOne) {
    const fs::path mp3 = write(Fixtures::clickTrack(128, 3, 44100, 2), Format::mp3, "clicks");
    const fs::path flac = write(Fixtures::chord({330, 440}, 3, 48000, 2), Format::flac, "chord");
    const std::vector<float> mp3Mono = AudioDecoder::decodeMono(mp3.string(), 22050);
    const PCMBuffer flacStereo = AudioDecoder::decodeStereo(flac.string(), 44100);
    // One counter for each thread, so the threads never write to the same element and need no
    // lock.
    std::vector<int> mismatches(12, 0);
    {
        // std::jthread joins in its destructor, so the end of this block waits for all twelve
        // before the counters are read.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < mismatches.size(); ++t) {
            // `t` is captured by value because the loop goes on changing it while the thread runs;
            // everything else is shared by reference, and of that only the thread's own counter is
            // written.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 2; ++round) {
                    // Even threads decode the MP3 to mono and odd ones the FLAC to stereo, so
                    // different formats and both paths overlap. Results are compared exactly with
                    // those of the single decodes above.
                    if (t % 2 == 0 && AudioDecoder::decodeMono(mp3.string(), 22050) != mp3Mono) ++mismatches[t];
                    if (t % 2 == 1 && AudioDecoder::decodeStereo(flac.string(), 44100) != flacStereo) ++mismatches[t];
                }
            });
        }
    }
    for (int count : mismatches) EXPECT_EQ(count, 0);
}
