#include "engine/SetExporter.h"

#include "engine/Compressor.h"
#include "engine/SetRenderer.h"
#include "engine/SourceCache.h"
#include "platform/AudioFileReader.h"
#include "platform/Files.h"
#include "fixtures/Fixtures.h"
#include "fixtures/MediaProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SetExporter::Format;

const int quietLibrary = (av_log_set_level(AV_LOG_ERROR), 0);

using Fixtures::Probe;
using Fixtures::probe;

// The decoded left and right channels of a file.
std::vector<std::vector<float>> readBack(const fs::path& path) {
    AudioFileReader reader(path.string());
    std::vector<std::vector<float>> channels(2);
    std::vector<float> left(4096), right(4096);
    float* planar[] = {left.data(), right.data()};
    while (const std::int64_t n = reader.read(planar, 4096)) {
        channels[0].insert(channels[0].end(), left.begin(), left.begin() + n);
        channels[1].insert(channels[1].end(), right.begin(), right.begin() + n);
    }
    return channels;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The error a cancelling progress callback throws; the export must hand back this very type.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

// Two synthesized tracks on disk (chords over four-on-the-floor kicks at known tempos), a
// source cache that decodes them like the application's, and a folder for the exports.
class SetExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(tracks());
        fs::create_directory(out());
        a_ = FileUrl::fromPath(track(120, 8, {220, 277.2, 329.6}, "a").string());
        b_ = FileUrl::fromPath(track(126, 8, {246.9, 311.1, 370}, "b").string());
    }

    fs::path tracks() const { return dir_.path() / "tracks"; }
    fs::path out() const { return dir_.path() / "out"; }

    fs::path track(double bpm, int bars, std::vector<double> chord, const std::string& name) const {
        const Fixtures::Audio kicks = Fixtures::kickPattern(bpm, bars);
        const Fixtures::Audio tones = Fixtures::chord(std::move(chord), static_cast<double>(kicks.frames()) / 44100);
        return Fixtures::write(Fixtures::mix(tones, kicks, 0.6f), Fixtures::Format::wav, tracks(), name);
    }

    static PlacedEntry entry(const FileUrl& file, double bpm, std::int64_t startBar, std::int64_t cueIn,
                             std::int64_t cueOut, std::int64_t overlap = 0) {
        PlacedEntry e;
        e.id = Uuid::random();
        e.file = file;
        e.startBar = startBar;
        e.cueInBar = cueIn;
        e.cueOutBar = cueOut;
        e.overlapBars = overlap;
        e.bassSwapBar = overlap > 0 ? std::optional<std::int64_t>(overlap / 2) : std::optional<std::int64_t>(0);
        e.fadeInBars = overlap > 0 ? 1 : 0;
        e.barCount = 8;
        e.grid = BeatGrid{bpm, 0, 0, 1};
        return e;
    }

    // Track A alone for `bars` bars.
    SetLayout single(double setBpm, std::int64_t bars) const { return SetLayout{setBpm, {entry(a_, 120, 0, 0, bars)}}; }
    // A into B over a one-bar transition: three bars in all.
    SetLayout transition(double setBpm) const {
        return SetLayout{setBpm, {entry(a_, 120, 0, 1, 3), entry(b_, 126, 1, 0, 2, 1)}};
    }

    std::shared_ptr<SourceCache> sources() const { return std::make_shared<SourceCache>(6, 44100.0); }

    // Exports with the default settings, recording every progress value.
    std::vector<double> exportTo(const SetLayout& layout, Format format, const fs::path& path,
                                 AppConfig::Playback playback = AppConfig::current().playback, float amount = 0.5f,
                                 bool antiPumping = true, int workers = 0) const {
        std::vector<double> progress;
        SetExporter::export_(layout, format, FileUrl::fromPath(path.string()), sources(), amount, antiPumping, playback,
                             AppConfig::current().export_, [&](double fraction) { progress.push_back(fraction); },
                             workers);
        return progress;
    }

    Fixtures::TempDir dir_;
    FileUrl a_, b_;
};

TEST_F(SetExporterTest, WavHoldsExactlyTheSetsFramesAsTwentyFourBitStereo) {
    ASSERT_EQ(Compressor(44100).latencyFrames, 65);
    struct Case {
        double bpm;
        std::int64_t bars;
        std::int64_t frames;  // 44100 × 240 / bpm × bars, halves away from zero
    } cases[] = {
        {120, 1, 88200},
        {128, 1, 82688},   // 82687.5
        {124, 2, 170710},  // 170709.68
    };
    const fs::path path = out() / "Mix.wav";
    std::ofstream(path) << "an older file the user chose to replace";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        const std::vector<double> progress = exportTo(single(c.bpm, c.bars), Format::wav, path);

        const Probe p = probe(path);
        EXPECT_EQ(p.codec, AV_CODEC_ID_PCM_S24LE);
        EXPECT_EQ(p.channels, 2);
        EXPECT_EQ(p.sampleRate, 44100);
        EXPECT_EQ(p.bitsPerSample, 24);
        const auto channels = readBack(path);
        EXPECT_EQ(static_cast<std::int64_t>(channels[0].size()), c.frames);
        EXPECT_GT(*std::max_element(channels[0].begin(), channels[0].end()), 0.1f);

        // Blocks of 1024 frames; the first one loses the compressor's 65 frames of delay.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 959.0 / static_cast<double>(c.frames));
        EXPECT_EQ(progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(static_cast<std::int64_t>(progress.size()), (c.frames + 65 + 1023) / 1024);
        EXPECT_EQ(namesIn(out()), std::vector<std::string>{"Mix.wav"});
    }
}

// The file is the renderer's output through the compressor, with the compressor's delay taken
// out so it lines up with the set's start, rounded (not truncated) to 24 bits; here in blocks
// shorter than that delay, so the dropped frames span several blocks. The voices rendered in
// parallel add up to the same samples whatever the number of workers.
TEST_F(SetExporterTest, FileIsTheCompressedRenderAlignedAndRoundedToTwentyFourBits) {
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const SetLayout layout = transition(123);
        AppConfig::Playback playback = AppConfig::current().playback;
        playback.blockFrames = 40;
        const fs::path path = out() / "Transition.wav";
        const std::vector<double> progress = exportTo(layout, Format::wav, path, playback, 1.0f, true, workers);

        const auto total = static_cast<std::int64_t>(std::round(44100 * (240.0 / 123 * 3)));
        ASSERT_GE(progress.size(), 3u);
        EXPECT_EQ(progress[0], 0.0);  // frames 0-39 of the compressor's output: all delay
        EXPECT_EQ(progress[1], 15.0 / static_cast<double>(total));
        EXPECT_EQ(progress.back(), 1.0);

        SetRenderer renderer(layout, sources(), playback);
        Compressor compressor(44100);
        compressor.setAmount(1.0f, true);
        std::vector<float> left(static_cast<std::size_t>(total + 65)), right(left.size());
        for (std::int64_t at = 0; at < total + 65; at += 40) {
            const std::int64_t n = std::min<std::int64_t>(40, total + 65 - at);
            renderer.render(n, left.data() + at, right.data() + at);
            compressor.process(left.data() + at, right.data() + at, n);
        }
        const auto file = readBack(path);
        ASSERT_EQ(static_cast<std::int64_t>(file[0].size()), total);
        const auto quantized = [](float sample) {
            return std::clamp(std::nearbyint(static_cast<double>(sample) * 8388608.0), -8388608.0, 8388607.0);
        };
        std::int64_t mismatches = 0, inexact = 0;
        for (std::size_t i = 0; i < file[0].size(); ++i) {
            for (int c = 0; c < 2; ++c) {
                const double expected = quantized((c == 0 ? left : right)[i + 65]);
                const double stored = static_cast<double>(file[static_cast<std::size_t>(c)][i]) * 8388608.0;
                if (stored != expected && mismatches++ < 5) ADD_FAILURE() << "frame " << i << " channel " << c;
                if (std::trunc(static_cast<double>((c == 0 ? left : right)[i + 65]) * 8388608.0) != expected) ++inexact;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(inexact, total / 4);  // truncation would have differed this often
        EXPECT_GT(*std::max_element(file[0].begin(), file[0].end()), 0.3f);
        EXPECT_LE(*std::max_element(file[0].begin(), file[0].end()), 0.9885531f);
    }
}

TEST_F(SetExporterTest, M4aIsAacAtTheExportBitRate) {
    const fs::path path = out() / "Mix.m4a";
    const std::vector<double> progress = exportTo(single(120, 4), Format::aac, path);
    EXPECT_EQ(progress.back(), 1.0);
    const Probe p = probe(path);
    EXPECT_EQ(p.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_NEAR(static_cast<double>(p.bitRate), 256000.0, 256000.0 * 0.15);
    // Gapless: the decoder gets the set's 8 s back to within one AAC frame.
    EXPECT_NEAR(static_cast<double>(readBack(path)[0].size()), 352800.0, 1024.0);
}

// An empty set still gives a complete file. FFmpeg's MP4 writer leaves out a track that got
// no samples, so the M4A is a complete container without an audio stream.
TEST_F(SetExporterTest, EmptySetGivesAValidFileWithoutAudioOrProgress) {
    EXPECT_TRUE(exportTo(SetLayout{124, {}}, Format::wav, out() / "Empty.wav").empty());
    const Probe p = probe(out() / "Empty.wav");
    EXPECT_EQ(p.codec, AV_CODEC_ID_PCM_S24LE);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_TRUE(readBack(out() / "Empty.wav")[0].empty());

    EXPECT_TRUE(exportTo(SetLayout{124, {}}, Format::aac, out() / "Empty.m4a").empty());
    AVFormatContext* context = nullptr;
    ASSERT_EQ(avformat_open_input(&context, (out() / "Empty.m4a").c_str(), nullptr, nullptr), 0);
    EXPECT_GE(avformat_find_stream_info(context, nullptr), 0);
    EXPECT_NE(std::string(context->iformat->name).find("m4a"), std::string::npos);
    avformat_close_input(&context);
}

// A cancelled or failed export removes only its own partial file: a file the user already
// had at the destination stays byte for byte, and no temporary file is left behind.
TEST_F(SetExporterTest, CancelledExportLeavesTheDestinationAsItWas) {
    struct Case {
        Format format;
        const char* name;
        int throwOnCall;
        bool existing;
    } cases[] = {
        {Format::wav, "New.wav", 1, false},
        {Format::wav, "Old.wav", 1, true},
        {Format::wav, "Old.wav", 30, true},
        {Format::aac, "New.m4a", 1, false},
        {Format::aac, "Old.m4a", 30, true},
    };
    const std::string old = "the user's earlier mix";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " call " + std::to_string(c.throwOnCall));
        fs::remove_all(out());
        fs::create_directory(out());
        const fs::path path = out() / c.name;
        if (c.existing) std::ofstream(path) << old;
        int calls = 0;
        EXPECT_THROW(SetExporter::export_(single(120, 1), c.format, FileUrl::fromPath(path.string()), sources(), 0.5f,
                                          true, AppConfig::current().playback, AppConfig::current().export_,
                                          [&](double) {
                                              if (++calls == c.throwOnCall) throw Cancelled();
                                          }),
                     Cancelled);
        EXPECT_EQ(calls, c.throwOnCall);
        if (c.existing) {
            EXPECT_EQ(contents(path), old);
            EXPECT_EQ(namesIn(out()), std::vector<std::string>{c.name});
        } else {
            EXPECT_TRUE(namesIn(out()).empty());
        }
    }

    // A destination that cannot be created: the file system's error, and nothing written.
    EXPECT_THROW(exportTo(single(120, 1), Format::wav, out() / "missing" / "Mix.wav"), Files::Failure);
}

// A track that is gone when the export needs it stops the export with its file named, where its
// entry would otherwise be silence; the destination is left as it was, and so are earlier mixes.
TEST_F(SetExporterTest, AFileThatCannotBeReadStopsTheExportAndIsNamed) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an earlier mix" : "a new file");
        fs::remove_all(out());
        fs::create_directory(out());
        const fs::path path = out() / "Mix.wav";
        if (existing) std::ofstream(path) << "the user's earlier mix";
        const FileUrl gone = FileUrl::fromPath((tracks() / "gone.wav").string());
        const SetLayout layout{120, {entry(a_, 120, 0, 1, 3), entry(gone, 126, 1, 0, 2, 1)}};
        try {
            exportTo(layout, Format::wav, path);
            ADD_FAILURE() << "the export finished";
        } catch (const SetExporter::SourceFailure& failure) {
            EXPECT_EQ(failure.file, gone);
            EXPECT_NE(std::string(failure.what()).find("gone.wav"), std::string::npos) << failure.what();
            EXPECT_TRUE(failure.cause);
        }
        EXPECT_EQ(namesIn(out()), existing ? std::vector<std::string>{"Mix.wav"} : std::vector<std::string>{});
        if (existing) {
            EXPECT_EQ(contents(path), "the user's earlier mix");
        }
    }
}

// A file whose audio is no longer as long as its analysis measured (cut short, or another file
// put in its place) stops the export like a missing one: its entry would be silence or other
// music. Within the decoders' few milliseconds it renders.
TEST_F(SetExporterTest, AFileNoLongerAsLongAsItsAnalysisStopsTheExport) {
    const struct {
        const char* name;
        int bars;  // of the file now; its analysis measured 8
        std::int64_t cueOut;
        bool stops;
    } cases[] = {
        {"as analysed", 8, 8, false},
        {"cut short", 4, 8, true},
        {"cut after the bars it plays", 6, 5, false},
        {"longer than analysed", 12, 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileUrl file = FileUrl::fromPath(track(120, c.bars, {220, 277.2, 329.6}, "now").string());
        const fs::path path = out() / "Mix.wav";
        fs::remove(path);
        try {
            exportTo(SetLayout{120, {entry(file, 120, 0, 0, c.cueOut)}}, Format::wav, path);
            EXPECT_FALSE(c.stops) << "the export finished";
        } catch (const SetExporter::SourceFailure& failure) {
            EXPECT_TRUE(c.stops) << failure.what();
            EXPECT_EQ(failure.file, file);
        }
        EXPECT_EQ(fs::exists(path), !c.stops);
    }
}

// Values the export cannot honour are refused before anything is created or replaced.
TEST_F(SetExporterTest, RefusalsComeBeforeTheDiskIsTouched) {
    using Case = SetExporter::Failure::Case;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Refusal {
        const char* what;
        Format format;
        const char* name;
        float amount;
        double bpm;
        std::int64_t blockFrames;
        std::int64_t wavBitDepth;
        Case expected;
    } refusals[] = {
        {"mp3 name", Format::wav, "Mix.mp3", 0.5f, 120, 1024, 24, Case::fileType},
        {"wav name for aac", Format::aac, "Mix.wav", 0.5f, 120, 1024, 24, Case::fileType},
        {"no extension", Format::wav, "Mix", 0.5f, 120, 1024, 24, Case::fileType},
        {"amount below 0", Format::wav, "Mix.wav", -0.1f, 120, 1024, 24, Case::parameters},
        {"amount above 1", Format::wav, "Mix.wav", 1.5f, 120, 1024, 24, Case::parameters},
        {"amount NaN", Format::wav, "Mix.wav", nan, 120, 1024, 24, Case::parameters},
        {"tempo 0", Format::wav, "Mix.wav", 0.5f, 0, 1024, 24, Case::parameters},
        {"tempo negative", Format::aac, "Mix.m4a", 0.5f, -120, 1024, 24, Case::parameters},
        {"tempo so low the set is endless", Format::wav, "Mix.wav", 0.5f, 1e-300, 1024, 24, Case::parameters},
        {"block of 0", Format::wav, "Mix.wav", 0.5f, 120, 0, 24, Case::parameters},
        {"block past 32 bits", Format::wav, "Mix.wav", 0.5f, 120, std::int64_t{1} << 32, 24, Case::parameters},
        {"20-bit WAV", Format::wav, "Mix.wav", 0.5f, 120, 1024, 20, Case::parameters},
    };
    const std::string old = "the user's earlier mix";
    for (const char* name : {"Mix.mp3", "Mix.wav", "Mix.m4a", "Mix"}) std::ofstream(out() / name) << old;
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        AppConfig::Playback playback = AppConfig::current().playback;
        playback.blockFrames = r.blockFrames;
        AppConfig::Export config = AppConfig::current().export_;
        config.wavBitDepth = r.wavBitDepth;
        bool called = false;
        try {
            SetExporter::export_(single(r.bpm, 1), r.format, FileUrl::fromPath((out() / r.name).string()), sources(),
                                 r.amount, false, playback, config, [&](double) { called = true; });
            ADD_FAILURE() << "exported";
        } catch (const SetExporter::Failure& failure) {
            EXPECT_EQ(failure.failureCase, r.expected);
            EXPECT_FALSE(std::string(failure.what()).empty());
        }
        EXPECT_FALSE(called);
        EXPECT_EQ(namesIn(out()), (std::vector<std::string>{"Mix", "Mix.m4a", "Mix.mp3", "Mix.wav"}));
        EXPECT_EQ(contents(out() / r.name), old);
    }

    // Extensions are matched without regard to case, and ".wave" is a WAV file too.
    for (const auto& [format, name] :
         {std::pair{Format::wav, "Loud.WAV"}, std::pair{Format::wav, "Mix.wave"}, std::pair{Format::aac, "Mix.M4A"}}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(exportTo(SetLayout{124, {}}, format, out() / name));
        EXPECT_TRUE(fs::exists(out() / name));
    }
}

}  // namespace
