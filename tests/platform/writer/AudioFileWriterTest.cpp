/*
 * Encodes known signals with AudioFileWriter and judges the result from outside: through the
 * FFmpeg probe, by comparing whole files, or by taking RIFF and AIFF chunks apart down to single
 * samples. The order under test is construct, write() any number of times, then finish(); a writer
 * destroyed before finish() has to take its file with it. writeInPieces runs that sequence for the
 * tests about content, and formatCases drives those that cover all formats. The remaining tests
 * cover refused arguments, writing after finish() and file names that resemble URLs.
 */
#include "platform/AudioFileWriter.h"
#include "fixtures/Fixtures.h"
#include "fixtures/MediaProbe.h"
#include "platform/Decimal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// FFmpeg's notes on encoding would drown the test output.
const int quietLibrary = (av_log_set_level(AV_LOG_ERROR), 0);

using Format = AudioFileWriter::Format;
using Case = AudioFileWriter::Failure::Case;

using Fixtures::Probe;
using Fixtures::probe;

// The result points into the sample vectors of `audio` and owns nothing, so `audio` must outlive
// it and must not be resized meanwhile.
std::vector<const float*> pointers(const Fixtures::Audio& audio) {
    std::vector<const float*> result;
    for (const auto& channel : audio.channels) result.push_back(channel.data());
    return result;
}

// Writes `audio` in pieces of the given sizes (cycled), then finishes.
void writeInPieces(const fs::path& path, Format format, const Fixtures::Audio& audio, std::vector<std::int64_t> pieces,
                   std::int64_t bitRate = 0) {
    // `pieces` must not be empty and its sizes must be positive: the index is taken modulo its
    // size, and pieces of 0 frames alone would keep the loop from ending. A `bitRate` of 0 leaves
    // the choice to the writer.
    AudioFileWriter writer(path, format, audio.sampleRate, static_cast<int>(audio.channels.size()), bitRate);
    std::vector<const float*> at = pointers(audio);
    std::int64_t done = 0;
    for (std::size_t i = 0; done < audio.frames(); ++i) {
        // The last piece is cut to what is left. With {1000, 1, 4097, 333}, 5431 frames a round,
        // 66150 frames take twelve rounds (65172) and then a piece of 978 in place of 1000.
        const std::int64_t n = std::min(pieces[i % pieces.size()], audio.frames() - done);
        writer.write(at.data(), n);
        // write() takes planar data, one pointer per channel, so each pointer moves on by frames
        // and not by frames times channels.
        for (auto& p : at) p += n;
        done += n;
    }
    // Asked before finish(): the count covers the frames handed in, whether or not an encoder has
    // already put them out.
    EXPECT_EQ(writer.framesWritten(), audio.frames());
    writer.finish();
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of the first chunk called `id` in a RIFF/WAVE or FORM/AIFF file.
std::string chunk(const std::string& file, const std::string& id, bool bigEndian) {
    // Both formats open with 12 bytes: the group name, its size and the form type (RIFF, size,
    // WAVE). The first chunk header follows them.
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) {
            // Takes the size bytes from the most significant down. In little-endian files that is
            // the last of the four first: 10 00 00 00 in hex is read from the back and gives 16.
            const auto byte = static_cast<std::uint8_t>(file[at + 4 + static_cast<std::size_t>(bigEndian ? i : 3 - i)]);
            size = size << 8 | byte;
        }
        if (file.compare(at, 4, id) == 0) return file.substr(at + 8, size);
        // Chunks start at even offsets, and the pad byte is not part of the stored size. A chunk
        // of 5 bytes takes 8 + 5 + 1 = 14 in the file; without the last term the walk would lose
        // its place after an odd chunk.
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no " << id << " chunk";
    return {};
}

// Reads a signed sample of `width` bytes, 1 to 4. Shifting it to the top of 32 bits and back
// copies its sign bit downwards: bytes 00 00 80 with width 3 give 0x800000, then 0x80000000, then
// -8388608.
std::int32_t littleEndian(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    const int unused = 32 - 8 * width;
    return static_cast<std::int32_t>(value << unused) >> unused;
}

// One output format and what the probe should find in its file. Extensions may repeat: both WAV
// formats share "wav", so in a loop over the table the second overwrites the file of the first,
// and a file has to be checked before the next round.
struct FormatCase {
    Format format;
    const char* extension;
    AVCodecID codec;
    int bitsPerSample;      // 0: not checked
    double toleranceSeconds;  // encoder priming and padding that may remain in the duration
};

const FormatCase formatCases[] = {
    {Format::wav16, "wav", AV_CODEC_ID_PCM_S16LE, 16, 0},
    {Format::wav24, "wav", AV_CODEC_ID_PCM_S24LE, 24, 0},
    {Format::aiff16, "aiff", AV_CODEC_ID_PCM_S16BE, 16, 0},
    {Format::flac, "flac", AV_CODEC_ID_FLAC, 0, 0},
    {Format::mp3, "mp3", AV_CODEC_ID_MP3, 0, 0.06},
    {Format::aacM4a, "m4a", AV_CODEC_ID_AAC, 0, 0.06},
};

TEST(AudioFileWriter, EveryFormatMakesAFileFFmpegReadsBack) {
    Fixtures::TempDir dir;
    struct Shape {
        double sampleRate;
        int channels;
    };
    for (const FormatCase& c : formatCases) {
        for (Shape shape : {Shape{44100, 2}, Shape{48000, 1}}) {
            SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(shape.channels) + " channels at " +
                         Decimal::shortest(shape.sampleRate));
            const auto audio = Fixtures::sine(1000, 1.5, shape.sampleRate, shape.channels);
            const fs::path path = dir.path() / ("tone." + std::string(c.extension));
            // Odd piece sizes cross the encoders' frame boundaries in every way.
            writeInPieces(path, c.format, audio, {1000, 1, 4097, 333});
            const Probe p = probe(path);
            EXPECT_EQ(p.codec, c.codec);
            EXPECT_EQ(p.sampleRate, shape.sampleRate);
            EXPECT_EQ(p.channels, shape.channels);
            if (c.bitsPerSample) {
                EXPECT_EQ(p.bitsPerSample, c.bitsPerSample);
            }
            // The 1e-9 only absorbs rounding in the division to seconds, so formats with tolerance
            // 0 must have the exact length. 0.06 s is 2646 frames at 44100 Hz, a little over two
            // MP3 frames of 1152.
            EXPECT_NEAR(p.seconds, 1.5, c.toleranceSeconds + 1e-9);
        }
    }
}

TEST(AudioFileWriter, CompressedFormatsUseTheRequestedBitRate) {
    Fixtures::TempDir dir;
    const auto audio = Fixtures::chord({220, 277.2, 329.6, 3000, 9000}, 3);
    struct RateCase {
        Format format;
        const char* name;
        std::int64_t bitRate;
        std::int64_t expected;
    } cases[] = {
        {Format::aacM4a, "default.m4a", 0, 256000},
        {Format::aacM4a, "low.m4a", 128000, 128000},
        {Format::mp3, "default.mp3", 0, 192000},
        {Format::mp3, "low.mp3", 128000, 128000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / c.name;
        writeInPieces(path, c.format, audio, {4096}, c.bitRate);
        // Bits of the whole file over its 3 seconds. At 128000 bit/s about 48000 bytes are
        // expected, and the limits below accept 64000 to 140800 bit/s.
        const double measured = static_cast<double>(fs::file_size(path)) * 8 / 3;
        // The container adds a little, and AAC may undershoot on simple signals.
        EXPECT_LT(measured, c.expected * 1.1);
        EXPECT_GT(measured, c.expected * 0.5);
        const Probe p = probe(path);
        // The rate the file itself declares is held closer than its size: for 128000 it has to lie
        // between 96000 and 160000.
        EXPECT_NEAR(static_cast<double>(p.bitRate), static_cast<double>(c.expected), c.expected * 0.25);
    }
}

TEST(AudioFileWriter, PieceSizesDoNotChangeTheFile) {
    Fixtures::TempDir dir;
    const auto audio = Fixtures::mix(Fixtures::sine(440, 2), Fixtures::clickTrack(128, 2), 0.5f);
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.extension);
        const fs::path whole = dir.path() / ("whole." + std::string(c.extension));
        const fs::path pieces = dir.path() / ("pieces." + std::string(c.extension));
        writeInPieces(whole, c.format, audio, {audio.frames()});
        // 1 and 1023 together fill exactly one AAC frame of 1024, and 1152 is one MP3 frame, so
        // writes end on codec boundaries as well as between them.
        writeInPieces(pieces, c.format, audio, {1, 1023, 1152, 7, 5000});
        // Byte equality also means that neither the file name nor the time of writing may find its
        // way into the output.
        EXPECT_EQ(contents(whole), contents(pieces));
    }
}

TEST(AudioFileWriter, PcmSamplesAreRoundedAndClipped) {
    Fixtures::TempDir dir;
    // Full scale is 2 to the power of bits - 1. For 24 bits 0.5 becomes 0.5 * 8388608 = 4194304,
    // while 1.0 would be 8388608, one above the largest value, and is clipped to 8388607. NaN
    // becomes 0 and minus infinity the smallest value. 1/8388608 is one step in 24 bits but 1/256
    // of a step in 16, so there it rounds to 0.
    const std::vector<float> left = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -7.0f, std::numeric_limits<float>::quiet_NaN(),
                                     1.0f / 8388608, -std::numeric_limits<float>::infinity()};
    const std::vector<float> right(left.size(), 0.25f);
    const float* planar[] = {left.data(), right.data()};
    struct PcmCase {
        Format format;
        const char* name;
        int width;
        bool bigEndian;
        std::vector<std::int32_t> expectedLeft;
        std::int32_t expectedRight;
    } cases[] = {
        {Format::wav24, "24.wav", 3, false,
         {0, 4194304, -4194304, 8388607, -8388608, 8388607, -8388608, 0, 1, -8388608}, 2097152},
        {Format::wav16, "16.wav", 2, false, {0, 16384, -16384, 32767, -32768, 32767, -32768, 0, 0, -32768}, 8192},
        {Format::aiff16, "16.aiff", 2, true, {0, 16384, -16384, 32767, -32768, 32767, -32768, 0, 0, -32768}, 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / c.name;
        {
            AudioFileWriter writer(path, c.format, 44100, 2);
            writer.write(planar, static_cast<std::int64_t>(left.size()));
            writer.finish();
        }
        const std::string file = contents(path);
        // An SSND chunk starts with two 4-byte fields, offset and block size, ahead of the
        // samples; a data chunk holds samples from its first byte.
        std::string data = c.bigEndian ? chunk(file, "SSND", true).substr(8) : chunk(file, "data", false);
        // Ten frames of two channels make 40 bytes at 16 bits and 60 at 24. This is an ASSERT
        // because the loops below index by these sizes.
        ASSERT_EQ(data.size(), left.size() * 2 * static_cast<std::size_t>(c.width));
        if (c.bigEndian) {
            // Exchanges the two bytes of each sample so that littleEndian can read AIFF data too.
            // That fits only a width of 2, which the one big-endian case has.
            for (std::size_t i = 0; i < data.size(); i += static_cast<std::size_t>(c.width))
                std::swap(data[i], data[i + 1]);
        }
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Samples are interleaved, left then right. In the 24-bit file frame 3 starts at byte
            // 3 * 2 * 3 = 18, and its right sample at 21.
            const std::size_t frame = i * 2 * static_cast<std::size_t>(c.width);
            EXPECT_EQ(littleEndian(data, frame, c.width), c.expectedLeft[i]) << "frame " << i;
            EXPECT_EQ(littleEndian(data, frame + static_cast<std::size_t>(c.width), c.width), c.expectedRight)
                << "frame " << i;
        }
    }
}

TEST(AudioFileWriter, ManyChannels) {
    Fixtures::TempDir dir;
    for (int channels : {4, 6, 8}) {
        SCOPED_TRACE(channels);
        const auto audio = Fixtures::sine(500, 0.5, 44100, channels);
        // MP3 is left out because it takes at most two channels, which OpenFailures checks.
        for (Format format : {Format::wav24, Format::flac, Format::aacM4a}) {
            // The extension says nothing about the content, so the container has to follow from
            // the format argument alone.
            const fs::path path = dir.path() / ("many" + std::to_string(static_cast<int>(format)) + ".bin");
            writeInPieces(path, format, audio, {3000});
            EXPECT_EQ(probe(path).channels, channels);
        }
    }
}

TEST(AudioFileWriter, AFileWithoutSamplesIsStillComplete) {
    Fixtures::TempDir dir;
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.extension);
        const fs::path path = dir.path() / ("empty." + std::string(c.extension));
        AudioFileWriter writer(path, c.format, 44100, 2);
        // With 0 frames the null pointer must not be looked at. finish() still has to write
        // headers that make a complete file.
        writer.write(nullptr, 0);
        writer.finish();
        ASSERT_TRUE(fs::exists(path));
        EXPECT_GT(fs::file_size(path), 0u);
    }
    // Both WAV rows wrote empty.wav, so this is the one from the later row, wav24.
    const std::string wav = contents(dir.path() / "empty.wav");
    EXPECT_EQ(chunk(wav, "data", false).size(), 0u);
    EXPECT_EQ(probe(dir.path() / "empty.wav").sampleRate, 44100);
}

TEST(AudioFileWriter, AnUnfinishedWriterLeavesNoFile) {
    Fixtures::TempDir dir;
    const auto audio = Fixtures::sine(1000, 0.5);
    const auto at = pointers(audio);
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.extension);
        const fs::path path = dir.path() / ("partial." + std::string(c.extension));
        {
            AudioFileWriter writer(path, c.format, 44100, 2);
            writer.write(at.data(), audio.frames());
            // The file is already there while writing goes on, which gives the check after the
            // scope its meaning: the destructor removed it.
            EXPECT_TRUE(fs::exists(path));
        }
        EXPECT_FALSE(fs::exists(path));
    }
    // Catches helper files under other names as well, which the check of each path would miss.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AudioFileWriter, UseAfterFinish) {
    Fixtures::TempDir dir;
    const fs::path path = dir.path() / "done.wav";
    const auto audio = Fixtures::sine(1000, 0.1);
    const auto at = pointers(audio);
    AudioFileWriter writer(path, Format::wav24, 44100, 2);
    writer.write(at.data(), audio.frames());
    writer.finish();
    const auto size = fs::file_size(path);
    writer.finish();  // a second finish changes nothing
    try {
        // The failure belongs to the write case and not to open, and the size check below shows
        // that the refused call left the finished file alone.
        writer.write(at.data(), 10);
        FAIL() << "writing after finish() succeeded";
    } catch (const AudioFileWriter::Failure& failure) {
        EXPECT_EQ(failure.failureCase, Case::write);
    }
    EXPECT_EQ(fs::file_size(path), size);
}

TEST(AudioFileWriter, OpenFailures) {
    Fixtures::TempDir dir;
    const fs::path existing = dir.path() / "keep.mp3";
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // writer sees the path.
    std::ofstream(existing) << "precious";
    struct OpenCase {
        const char* what;
        fs::path path;
        Format format;
        double sampleRate;
        int channels;
        std::int64_t bitRate;
    } cases[] = {
        {"missing folder", dir.path() / "absent" / "x.wav", Format::wav16, 44100, 2, 0},
        {"a folder as the file", dir.path(), Format::wav16, 44100, 2, 0},
        {"empty path", fs::path(), Format::wav16, 44100, 2, 0},
        {"no channels", dir.path() / "x.wav", Format::wav16, 44100, 0, 0},
        {"zero rate", dir.path() / "x.wav", Format::wav16, 0, 2, 0},
        {"fractional rate", dir.path() / "x.wav", Format::wav16, 44100.5, 2, 0},
        {"NaN rate", dir.path() / "x.wav", Format::wav16, std::nan(""), 2, 0},
        {"negative bit rate", dir.path() / "x.m4a", Format::aacM4a, 44100, 2, -1},
        // Checked before the file is opened: the existing file must survive.
        {"mp3 takes at most two channels", existing, Format::mp3, 44100, 8, 0},
        {"mp3 has no 44101 Hz", existing, Format::mp3, 44101, 2, 0},
    };
    // All bad arguments are reported by the constructor as Case::open, so callers need a single
    // handler around it. The checks after the loop make sure that a refused call leaves no new
    // file behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            AudioFileWriter writer(c.path, c.format, c.sampleRate, c.channels, c.bitRate);
            ADD_FAILURE() << "no failure";
        } catch (const AudioFileWriter::Failure& failure) {
            EXPECT_EQ(failure.failureCase, Case::open);
            EXPECT_STRNE(failure.what(), "");
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "x.wav"));
    EXPECT_FALSE(fs::exists(dir.path() / "x.m4a"));
    EXPECT_EQ(contents(existing), "precious");
}

// Changes the working folder for one scope.
class WorkingFolder {
public:
    // The old folder is stored by the initialiser, before the body changes the folder; the other
    // way round it would be lost.
    explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(AudioFileWriter, NamesThatLookLikeUrlsAreLocalFiles) {
    Fixtures::TempDir dir;
    // Declared after the TempDir and so destroyed before it: the process has left the folder by
    // the time it is removed.
    WorkingFolder here(dir.path());
    fs::create_directories("http:/example.invalid");
    const auto audio = Fixtures::sine(1000, 0.1);
    const auto at = pointers(audio);
    for (const char* name : {"pipe:1", "file:track.wav", "http://example.invalid/mix.wav", "concat:a.wav|b.wav",
                             "data:,abc", "tone?x=1#y", "-"}) {
        SCOPED_TRACE(name);
        {
            AudioFileWriter writer(name, Format::wav16, 44100, 2);
            writer.write(at.data(), audio.frames());
            writer.finish();
        }
        // The writer got a relative name; looking under the temporary folder proves that a regular
        // file of exactly that name came into being.
        ASSERT_TRUE(fs::is_regular_file(dir.path() / name));
        EXPECT_EQ(probe(dir.path() / name).codec, AV_CODEC_ID_PCM_S16LE);
    }
}

}  // namespace
