/*
 * Checks AudioFileReader, largely against files that the fixtures encode into a temporary folder,
 * so the right channel count, rate and length are known from the signal. readAll drains a reader
 * until read() returns 0, and the tests compare what it collects across chunk sizes and with the
 * frame count of the source. A file cut in half shows how a failing read() ends the stream. The
 * last two tests open readers by path and by URL and look at the path they report or the failure
 * they throw.
 */
#include "platform/AudioFileReader.h"

#include "fixtures/Fixtures.h"
#include "fixtures/InLocale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using Fixtures::Format;

namespace {

// Everything the reader delivers, read `chunk` frames at a time.
std::vector<std::vector<float>> readAll(AudioFileReader& reader, std::int64_t chunk) {
    // One growing vector per channel. A file without audio still gives channelCount() empty
    // vectors, so callers may index channel 0 of an opened file.
    std::vector<std::vector<float>> all(std::size_t(reader.channelCount()));
    std::vector<std::vector<float>> buffers(all.size(), std::vector<float>(std::size_t(chunk)));
    std::vector<float*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    // A return of 0 is the sole end signal. A short read is no end: its frames are appended and
    // the loop asks again. A Failure thrown by read() passes through to the caller.
    while (const std::int64_t frames = reader.read(pointers.data(), chunk)) {
        EXPECT_LE(frames, chunk);
        for (std::size_t c = 0; c < all.size(); ++c)
            all[c].insert(all[c].end(), buffers[c].begin(), buffers[c].begin() + frames);
    }
    return all;
}

}  // namespace

TEST(AudioFileReader, ChunkSizeDoesNotChangeWhatIsRead) {
    Fixtures::TempDir dir;
    const Fixtures::Audio audio = Fixtures::chord({200, 450}, 1.5, 44100, 2);
    for (Format format : {Format::wav, Format::mp3}) {
        const fs::path file = Fixtures::write(audio, format, dir.path(), "chord");
        AudioFileReader whole(file.string());
        // 1.5 s at 44100 Hz is 66150 frames, far below the 1048576 asked for, so the reference
        // needs no particular split into chunks.
        const auto expected = readAll(whole, 1 << 20);
        EXPECT_EQ(whole.positionFrames(), std::int64_t(expected[0].size()));
        // 577 does not divide the 66150 frames of the source: 114 full chunks make 65778 and leave
        // 372. 65536 leaves 614. Both sizes therefore end on a short read as well as crossing the
        // codec's own frames.
        for (std::int64_t chunk : {1, 577, 65536}) {
            AudioFileReader reader(file.string());
            EXPECT_EQ(readAll(reader, chunk), expected) << Fixtures::extension(format) << " chunk " << chunk;
        }
        // At the end it stays at the end.
        float sample[2];
        // read() takes one pointer per channel, so two single floats are enough to ask for one
        // stereo frame.
        float* pointers[2] = {&sample[0], &sample[1]};
        EXPECT_EQ(whole.read(pointers, 1), 0);
    }
}

TEST(AudioFileReader, FormatOfTheFile) {
    Fixtures::TempDir dir;
    const struct {
        int channels;
        double rate;
        Format format;
        std::uint64_t mask;
    } cases[] = {
        {1, 22050, Format::wav, 0},     // plain PCM headers name no speakers
        {2, 44100, Format::aiff, 0},
        {2, 44100, Format::flac, 0x3},  // front left and right
        {2, 48000, Format::m4a, 0x3},
        {1, 44100, Format::mp3, 0x4},   // front centre
    };
    for (const auto& c : cases) {
        const fs::path file = Fixtures::write(Fixtures::silence(0.5, c.rate, c.channels), c.format, dir.path(), "f");
        const AudioFileReader reader(file.string());
        EXPECT_EQ(reader.channelCount(), c.channels) << Fixtures::extension(c.format);
        EXPECT_EQ(reader.sampleRate(), c.rate) << Fixtures::extension(c.format);
        EXPECT_EQ(reader.channelMask(), c.mask) << Fixtures::extension(c.format);
        // An MP3 header counts the encoder's delay and padding too.
        const std::int64_t padding = c.format == Format::mp3 ? 3 * 1152 : 0;
        // With a padding of 0 the two bounds meet and the length must be exact. For MP3 at 44100
        // Hz they allow 22050 to 22050 + 3456 = 25506 frames.
        EXPECT_GE(reader.lengthFrames(), std::int64_t(c.rate / 2)) << Fixtures::extension(c.format);
        EXPECT_LE(reader.lengthFrames(), std::int64_t(c.rate / 2) + padding) << Fixtures::extension(c.format);
        EXPECT_EQ(reader.positionFrames(), 0);
        EXPECT_EQ(reader.fileBytes(), fs::file_size(file));
        EXPECT_EQ(reader.path(), file.string());
    }
}

TEST(AudioFileReader, EncoderPaddingIsRemoved) {
    // Lossy codecs add frames before and after the audio; the reader delivers exactly the audio.
    Fixtures::TempDir dir;
    // 1.3 s gives 57330 frames, a multiple of neither 1152 (MP3) nor 1024 (AAC). The last codec
    // frame is thus partly padding, and an untrimmed end would show in the count.
    const Fixtures::Audio audio = Fixtures::sine(500, 1.3, 44100, 2);
    for (Format format : {Format::mp3, Format::m4a}) {
        AudioFileReader reader(Fixtures::write(audio, format, dir.path(), "sine").string());
        EXPECT_EQ(std::int64_t(readAll(reader, 4096)[0].size()), audio.frames()) << Fixtures::extension(format);
    }
}

TEST(AudioFileReader, FramesBeforeADamagedEndAreDelivered) {
    Fixtures::TempDir dir;
    const fs::path file = Fixtures::write(Fixtures::sine(440, 20, 44100, 2), Format::mp3, dir.path(), "long");
    // The header at the start survives the cut and still gives the full 20 s, which is how the
    // reader can tell that the data ends too early.
    fs::resize_file(file, fs::file_size(file) / 2);
    AudioFileReader reader(file.string());
    std::vector<float> left(1 << 16), right(1 << 16);
    // Ten seconds are 441000 frames: six full reads of 65536 and a rest of 47784, about 1.1 s. A
    // read() that threw while holding that rest would lose it, and the 0.2 s tolerance below would
    // catch this. The frames have to be returned first and the failure thrown by a later call.
    float* pointers[2] = {left.data(), right.data()};
    std::int64_t total = 0;
    bool failed = false;
    try {
        while (const std::int64_t frames = reader.read(pointers, 1 << 16)) total += frames;
    } catch (const AudioFileReader::Failure& failure) {
        failed = true;
        EXPECT_EQ(failure.failureCase, AudioFileReader::Failure::Case::read);
        EXPECT_NE(std::string(failure.what()).find("before the length its header gives"), std::string::npos)
            << failure.what();
    }
    EXPECT_TRUE(failed);
    EXPECT_NEAR(double(total) / 44100, 10, 0.2);
    EXPECT_EQ(reader.positionFrames(), total);
    // The failure is reported once. After it the reader behaves as at a normal end, so a caller
    // that goes on reading gets 0 and not a second exception.
    EXPECT_EQ(reader.read(pointers, 1 << 16), 0);
}

TEST(AudioFileReader, Locations) {
    Fixtures::TempDir dir;
    // The space, the percent sign and the hash each mean something else in a URL. As a plain path
    // the name is taken literally; as a URL it has to be written a%20b%25c%23d.wav.
    const fs::path file = Fixtures::write(Fixtures::silence(0.1, 8000, 1), Format::wav, dir.path(), "a b%c#d");
    const std::string folder = dir.path().string();
    const struct {
        std::string location;
        bool opens;
    } cases[] = {
        {file.string(), true},
        {"file://" + folder + "/a%20b%25c%23d.wav", true},
        {"file://LocalHost" + folder + "/a%20b%25c%23d.wav", true},
        {"FILE://LOCALHOST" + folder + "/a%20b%25c%23d.wav", true},
        {"File:" + folder + "/a%20b%25c%23d.wav", true},
        {"file:" + folder + "/a%20b%25c%23d.wav?query#fragment", true},
        {"file://" + folder + "/./x/../a%20b%25c%23d.wav", true},
        {"file://" + folder + "/a b%25c%23d.wav", true},
        {"file://" + folder + "/a%20b%c%23d.wav", true},  // "%c%" is no escape and stays as it is
        {"file://" + folder + "/a%20b%25c#d.wav", false},  // "#d.wav" is a fragment
        {"file://" + folder + "/missing.wav", false},
    };
    // The scheme and the host are ASCII in any case, read alike in every language (in Turkish,
    // the C library lowers "FILE" to "fIle").
    const std::string missing = Fixtures::inEachFileLocale([&](const std::string& language) {
        for (const auto& c : cases) {
            if (c.opens) {
                const AudioFileReader reader(c.location);
                // The spellings that open must all report the same plain path: decoded, without
                // query or fragment, and with "/./x/.." folded away. Folder x does not exist, so
                // the folding works on the text and not on the disk.
                EXPECT_EQ(reader.path(), file.string()) << c.location << " in " << language;
            } else {
                EXPECT_THROW(AudioFileReader{c.location}, AudioFileReader::Failure) << c.location << " in " << language;
            }
        }
    });

    // Relative paths are taken from the working folder.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back right after the check,
    // before later tests run and before the temporary folder is removed. Without a scheme, "%" and
    // "#" are plain characters in a relative name too.
    fs::current_path(dir.path());
    EXPECT_EQ(AudioFileReader("a b%c#d.wav").path(), file.string());
    fs::current_path(before);
    // Skipping comes last because GTEST_SKIP returns from the test: the checks above have run by
    // then.
    if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST(AudioFileReader, RefusedLocations) {
    const struct {
        std::string location;
        AudioFileReader::Failure::Case failure;
    } cases[] = {
        {"http://example.com/a.mp3", AudioFileReader::Failure::Case::notLocal},
        {"pipe:1", AudioFileReader::Failure::Case::notLocal},
        {"async:file:/tmp/a.wav", AudioFileReader::Failure::Case::notLocal},
        {"cache:/tmp/a.wav", AudioFileReader::Failure::Case::notLocal},
        {"file://server/share/a.wav", AudioFileReader::Failure::Case::notLocal},
        {"file:relative.wav", AudioFileReader::Failure::Case::notLocal},
        {"file:///tmp/a%00.wav", AudioFileReader::Failure::Case::notLocal},
        {"", AudioFileReader::Failure::Case::open},
        {"/dev/null", AudioFileReader::Failure::Case::open},
        {"/proc/self/fd/0", AudioFileReader::Failure::Case::open},
    };
    for (const auto& c : cases) {
        // Reaching the line after the constructor is itself the error, hence ADD_FAILURE there. An
        // exception of another type is not caught here, and GoogleTest reports it as a failure.
        try {
            AudioFileReader reader(c.location);
            ADD_FAILURE() << c.location << " opened";
        } catch (const AudioFileReader::Failure& failure) {
            EXPECT_EQ(failure.failureCase, c.failure) << c.location << ": " << failure.what();
            // The failure carries the location as the caller gave it, not a decoded or shortened
            // form.
            EXPECT_EQ(failure.location, c.location);
        }
    }
}
