#include "analysis/AnalysisPipeline.h"

#include "platform/AudioFileReader.h"
#include "platform/BinaryPropertyList.h"
#include "platform/Files.h"
#include "platform/RealtimeScheduling.h"
#include "analysis/BeatTracker.h"
#include "fixtures/Fixtures.h"
#include "fixtures/BackgroundThreads.h"
#include "fixtures/Unprivileged.h"
#include "core/tags/TagBytes.h"
#include "tags/TagReaderError.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

TEST(AnalysisPipeline, ReadTagsGivesTagsAndTheHeaderDuration) {
    Fixtures::TempDir dir;
    const auto wav = Fixtures::write(Fixtures::sine(440, 10.0, 44100), Fixtures::Format::wav, dir.path(), "tone");
    const auto result = AnalysisPipeline::readTags(FileUrl::fromPath(wav.string())).get();
    EXPECT_EQ(result.tags, TrackTags{});  // the writer adds no tag chunk
    EXPECT_DOUBLE_EQ(result.duration, 10.0);

    // The same audio with a tag chunk added after the samples.
    using namespace TagBytes;
    std::ifstream in(wav, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    file = file + chunk("id3 ", tag(3, frame(3, "TIT2", text("Tone")) + frame(3, "TKEY", text("Am"))), false);
    const Bytes riffSize = littleEndian32(static_cast<std::uint32_t>(file.size() - 8));
    std::copy(riffSize.begin(), riffSize.end(), file.begin() + 4);
    const auto tagged = dir.path() / "tagged.wav";
    writeFile(tagged, file);
    const auto taggedResult = AnalysisPipeline::readTags(FileUrl::fromPath(tagged.string())).get();
    EXPECT_EQ(taggedResult.tags, (TrackTags{.title = "Tone", .key = CamelotKey{8, CamelotKey::Mode::minor}}));
    EXPECT_DOUBLE_EQ(taggedResult.duration, 10.0);
}

TEST(AnalysisPipeline, ReadTagsFailures) {
    Fixtures::TempDir dir;
    const FileUrl missing = FileUrl::fromPath((dir.path() / "missing.wav").string());
    try {
        AnalysisPipeline::readTags(missing).get();
        FAIL();
    } catch (const TagReaderError& error) {
        EXPECT_EQ(error.url, missing);
    }
    // Tags read fine (none) but the file is no audio.
    const auto text = dir.path() / "notes.mp3";
    std::ofstream(text) << "not audio at all";
    EXPECT_THROW(AnalysisPipeline::readTags(FileUrl::fromPath(text.string())).get(), AudioFileReader::Failure);
}

namespace {

std::size_t entryCount(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(folder)) return 0;
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// Ten seconds of kicks at 120 BPM with a short lead-in, as a WAV file.
std::filesystem::path kickFile(const std::filesystem::path& folder) {
    auto audio = Fixtures::kickPattern(120, 5, 44100, 2, 0.2);
    audio = Fixtures::concat(audio, Fixtures::silence(1, 44100, 2));
    return Fixtures::write(audio, Fixtures::Format::wav, folder, "kicks");
}

}  // namespace

TEST(AnalysisPipeline, AnalysesOnceAndThenReadsTheCache) {
    Fixtures::TempDir dir;
    const FileUrl file = FileUrl::fromPath(kickFile(dir.path()).string());
    const auto cacheFolder = dir.path() / "cache";
    const AnalysisPipeline pipeline{AppConfig::current().analysis,
                                    AnalysisCache{FileUrl::fromPath(cacheFolder.string(), true), AppConfig::current().analysis}};

    const auto first = pipeline.analyze(file, false).get();
    EXPECT_FALSE(first.fromCache);
    EXPECT_EQ(first.analysis.detectedKey, std::nullopt);
    EXPECT_NEAR(first.analysis.grid.bpm, 120, 0.01);
    EXPECT_EQ(entryCount(cacheFolder), 1u);

    const auto second = pipeline.analyze(file, false).get();
    EXPECT_TRUE(second.fromCache);
    EXPECT_EQ(second.analysis, first.analysis);
    EXPECT_EQ(entryCount(cacheFolder), 1u);

    // With the key the file is analysed again under a second entry.
    const auto withKey = pipeline.analyze(file, true).get();
    EXPECT_FALSE(withKey.fromCache);
    EXPECT_EQ(entryCount(cacheFolder), 2u);
    EXPECT_TRUE(pipeline.analyze(file, true).get().fromCache);

    // A garbage entry fails the call and stays; removing it makes the next call analyse.
    const FileUrl entry = pipeline.cache->entryURL(file, false);
    std::ofstream(entry.path(), std::ios::trunc) << "garbage";
    EXPECT_THROW(pipeline.analyze(file, false).get(), BinaryPropertyList::Failure);
    EXPECT_TRUE(std::filesystem::exists(entry.path()));
    std::filesystem::remove(entry.path());
    EXPECT_FALSE(pipeline.analyze(file, false).get().fromCache);
}

TEST(AnalysisPipeline, WithoutACacheEveryCallAnalyses) {
    Fixtures::TempDir dir;
    const FileUrl file = FileUrl::fromPath(kickFile(dir.path()).string());
    const AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};
    EXPECT_FALSE(pipeline.analyze(file, false).get().fromCache);
    EXPECT_FALSE(pipeline.analyze(file, false).get().fromCache);
    EXPECT_EQ(entryCount(dir.path()), 1u);  // only the audio file
}

TEST(AnalysisPipeline, AnalyzeFailures) {
    Fixtures::TempDir dir;
    const AnalysisPipeline pipeline{AppConfig::current().analysis,
                                    AnalysisCache{FileUrl::fromPath((dir.path() / "cache").string(), true),
                                                  AppConfig::current().analysis}};
    // A missing file: its entry cannot be named.
    EXPECT_THROW(pipeline.analyze(FileUrl::fromPath((dir.path() / "gone.wav").string()), false).get(), Files::Failure);
    // Silence: no rhythm, nothing stored.
    const auto quiet = Fixtures::write(Fixtures::silence(3), Fixtures::Format::wav, dir.path(), "quiet");
    EXPECT_THROW(pipeline.analyze(FileUrl::fromPath(quiet.string()), false).get(), BeatTracker::Failure);
    EXPECT_EQ(entryCount(dir.path() / "cache"), 0u);
    // A cache folder that cannot exist (a file in its place) fails with the file error.
    std::ofstream(dir.path() / "blocked") << "x";
    const AnalysisPipeline blocked{AppConfig::current().analysis,
                                   AnalysisCache{FileUrl::fromPath((dir.path() / "blocked" / "cache").string(), true),
                                                 AppConfig::current().analysis}};
    EXPECT_THROW(blocked.analyze(FileUrl::fromPath(kickFile(dir.path()).string()), false).get(), Files::Failure);
}

// Where the program enabled background work (the application does), an analysis runs below the
// default priority on a thread of its own, unless the caller awaits it; the caller's thread stays
// where it was. The file's cache entry is a FIFO, so the analysis waits in its read of the entry
// until this case writes to it. In a child process: enabling is for the life of the process.
TEST(AnalysisPipeline, AnAnalysisRunsAtTheBackgroundPriorityWhereEnabledUnlessAwaited) {
    for (const bool awaited : {false, true}) {
        SCOPED_TRACE(awaited ? "awaited" : "in the background");
        Fixtures::inChildProcess([awaited] {
            Fixtures::TempDir dir;
            const FileUrl file = FileUrl::fromPath(kickFile(dir.path()).string());
            const auto cacheFolder = dir.path() / "cache";
            std::filesystem::create_directories(cacheFolder);
            const AnalysisPipeline pipeline{AppConfig::current().analysis,
                                            AnalysisCache{FileUrl::fromPath(cacheFolder.string(), true), AppConfig::current().analysis}};
            const FileUrl entry = pipeline.cache->entryURL(file, false);
            ASSERT_EQ(::mkfifo(entry.path().c_str(), 0600), 0);
            const int callerPolicy = ::sched_getscheduler(0);

            RealtimeScheduling::enableBackground();
            auto analysis = [&] {
                const RealtimeScheduling::AwaitedWork priority(awaited);
                return pipeline.analyze(file, false);
            }();
            EXPECT_FALSE(RealtimeScheduling::awaitedHere()) << "the scope ended";
            if (awaited) {
                // Its thread waits in the FIFO's open by then: none has moved down.
                EXPECT_FALSE(Fixtures::waitFor(Fixtures::aBackgroundThreadRuns, 1));
            } else {
                EXPECT_TRUE(Fixtures::waitFor(Fixtures::aBackgroundThreadRuns, 30));
            }
            EXPECT_EQ(::sched_getscheduler(0), callerPolicy);
            std::ofstream(entry.path()) << "garbage";  // opens the FIFO: the entry reads as damaged
            EXPECT_THROW(analysis.get(), BinaryPropertyList::Failure);
        });
    }
}
