#include "analysis/AnalysisPipeline.h"

#include "AudioFileReader.h"
#include "fixtures/Fixtures.h"
#include "core/tags/TagBytes.h"
#include "tags/TagReaderError.h"

#include <gtest/gtest.h>

#include <algorithm>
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
