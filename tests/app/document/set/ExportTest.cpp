#include "DocumentFixture.h"

#include "analysis/AudioFileScanner.h"
#include "app/document/ExportPanel.h"
#include "engine/SourceCache.h"
#include "platform/AudioFileReader.h"
#include "platform/Text.h"
#include "tags/PlaylistWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Answers every question with a fixed destination and counts the questions.
class FixedPanel final : public ExportPanel {
public:
    std::optional<FileUrl> answer;
    int asked = 0;
    std::optional<FileUrl> choose(SetExporter::Format) override {
        ++asked;
        return answer;
    }
    std::optional<FileUrl> choosePlaylist() override {
        ++asked;
        return answer;
    }
};

struct ExportTest : DocumentFixture {
    std::shared_ptr<FixedPanel> panel = std::make_shared<FixedPanel>();

    ExportTest() { ExportPanel::install(panel); }
    ~ExportTest() override { ExportPanel::install(nullptr); }

    FileUrl destination(const std::string& name) {
        panel->answer = FileUrl::fromPath(path(name).string());
        return *panel->answer;
    }

    static std::string contents(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The sample size a WAV file's format chunk states.
    static int bitsPerSample(const std::filesystem::path& file) {
        const std::string bytes = contents(file);
        const auto at = bytes.find("fmt ");
        if (at == std::string::npos || at + 24 > bytes.size()) return 0;
        return std::uint8_t(bytes[at + 22]) | (std::uint8_t(bytes[at + 23]) << 8);
    }

    static bool exported(SetDocument& document) {
        return AppTest::processUntil([&] { return !document.isExporting(); }, 120);
    }

    // Whether the decoded tracks an export kept are let go soon after it ends, whatever the
    // end: they are hundreds of megabytes for a real set.
    static bool sourcesLetGo(const SetFile& set) {
        return AppTest::processUntil([&] {
            return std::none_of(set.entries.begin(), set.entries.end(),
                                [](const SetEntry& entry) { return SetDocument::sources()->ready(entry.file) != nullptr; });
        }, 30);
    }
};

}  // namespace

TEST_F(ExportTest, AMixIsOnlyAskedForWhenTheSetCanExport) {
    destination("mix.wav");
    {
        SetDocument empty(writeSet(SetFile{}), setup());
        empty.start();
        empty.exportMix(SetExporter::Format::wav);
        empty.exportPlaylist();
        EXPECT_EQ(panel->asked, 0) << "an empty set";
        empty.close();
    }
    SetFile set;
    set.entries.push_back(entry(kicks(124, "a")));
    SetDocument document(writeSet(set), setup());
    document.start();
    document.exportMix(SetExporter::Format::wav);
    EXPECT_EQ(panel->asked, 0) << "a pending track";
    ASSERT_TRUE(settle(document));

    panel->answer.reset();
    document.exportMix(SetExporter::Format::wav);
    EXPECT_EQ(panel->asked, 1);
    EXPECT_FALSE(document.exportProgress().has_value()) << "a cancelled panel changes nothing";

    destination("mix.wav");
    document.exportMix(SetExporter::Format::wav);
    EXPECT_TRUE(document.isExporting());
    EXPECT_FALSE(document.canExport());
    document.exportMix(SetExporter::Format::wav);
    EXPECT_EQ(panel->asked, 2) << "an export runs";
    ASSERT_TRUE(exported(document));
    document.close();
}

TEST_F(ExportTest, AWavMixHasTheSetsLengthAndReportsEachThousandthOnce) {
    SetFile set;
    set.entries = {entry(kicks(120, "a")), entry(kicks(128, "b"))};
    SetDocument document(writeSet(set), setup());
    document.start();
    ASSERT_TRUE(settle(document));
    std::vector<double> progress;
    QObject::connect(&document, &SetDocument::exportProgressChanged, [&] {
        if (document.exportProgress()) progress.push_back(*document.exportProgress());
    });
    const FileUrl file = destination("mix.wav");
    const SetLayout layout = document.layout();
    document.exportMix(SetExporter::Format::wav);
    ASSERT_TRUE(exported(document));

    EXPECT_FALSE(document.exportProgress().has_value());
    EXPECT_FALSE(document.exportError().has_value());
    EXPECT_EQ(usage->count("export"), 1);
    EXPECT_TRUE(sourcesLetGo(set));
    AudioFileReader reader(file.path());
    EXPECT_EQ(reader.sampleRate(), 44100);
    EXPECT_EQ(reader.channelCount(), 2);
    EXPECT_EQ(bitsPerSample(file.path()), 24);
    EXPECT_EQ(reader.lengthFrames(), std::llround(44100.0 * double(layout.totalBars()) * 240.0 / layout.bpm));

    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0.0);
    for (std::size_t i = 2; i < progress.size(); ++i)
        EXPECT_LT(std::int64_t(progress[i - 1] * 1000), std::int64_t(progress[i] * 1000)) << "at " << i;
    document.close();
}

TEST_F(ExportTest, ACancelledOrFailedExportKeepsAnEarlierFile) {
    SetFile set;
    set.entries = {entry(kicks(120, "a")), entry(kicks(128, "b"))};
    SetDocument document(writeSet(set), setup());
    document.start();
    ASSERT_TRUE(settle(document));

    struct Case {
        const char* name;
        const char* file;
        bool cancel;
    };
    for (const Case c : {Case{"cancelled", "earlier.wav", true}, Case{"failed", "earlier.txt", false}}) {
        SCOPED_TRACE(c.name);
        const FileUrl file = destination(c.file);
        Files::writeAtomically(file.path(), "earlier");
        const auto before = std::distance(std::filesystem::directory_iterator(home.path()), {});
        document.clearExportError();
        document.exportMix(SetExporter::Format::wav);
        if (c.cancel) document.cancelExport();
        ASSERT_TRUE(exported(document));
        EXPECT_FALSE(document.exportProgress().has_value());
        EXPECT_EQ(contents(file.path()), "earlier");
        EXPECT_EQ(document.exportError().has_value(), !c.cancel);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), before) << "no file left behind";
        EXPECT_TRUE(sourcesLetGo(set));
    }
    EXPECT_EQ(usage->count("export"), 0);
    document.close();
}

TEST_F(ExportTest, APlaylistNamesUntitledTracksByFileAndKeepsAnEarlierFileOnFailure) {
    // Silence has no rhythm: the track keeps its header duration and gets no analysis.
    const FileUrl quiet =
        FileUrl::fromPath(Fixtures::write(Fixtures::silence(2, 44100, 2), Fixtures::Format::wav, home.path(), "Quiet One")
                              .string());
    const FileUrl beat = kicks(124, "beat");
    SetFile set;
    set.entries = {entry(quiet), entry(beat)};
    SetDocument document(writeSet(set), setup());
    document.start();
    ASSERT_TRUE(settle(document));
    ASSERT_FALSE(document.tracks()[0].analysis);

    const FileUrl file = destination("list.m3u8");
    document.exportPlaylist();
    const std::vector<PlaylistWriter::Entry> expected = {
        {quiet, "Quiet One", std::nullopt, document.tracks()[0].headerDuration},
        {beat, "beat", std::nullopt, document.tracks()[1].analysis->duration},
    };
    EXPECT_EQ(contents(file.path()), PlaylistWriter::m3u8(expected));
    EXPECT_FALSE(document.playlistExportError().has_value());

    // A destination inside a missing folder cannot be written.
    panel->answer = FileUrl::fromPath((home.path() / "missing" / "list.m3u8").string());
    document.exportPlaylist();
    EXPECT_TRUE(document.playlistExportError().has_value());
    EXPECT_EQ(contents(file.path()), PlaylistWriter::m3u8(expected));
    document.clearPlaylistExportError();
    EXPECT_FALSE(document.playlistExportError().has_value());
    EXPECT_EQ(usage->count("export"), 0);
    document.close();
}

TEST_F(ExportTest, APlaylistIsUtf8ThroughoutAndReadsBackToItsTracks) {
    // A name from an old drive that is not UTF-8 ("Gr\xFCn", Latin 1), beside Cyrillic and
    // Japanese names: its raw bytes once made the whole file read as Latin 1, garbling the rest.
    std::vector<std::string> files;
    SetFile set;
    for (const char* name : {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "Gr\xFC" "n",
                             "05 \xE6\x9D\xB1\xE4\xBA\xAC Night %20 mix"}) {
        files.push_back(Fixtures::write(Fixtures::silence(1, 44100, 2), Fixtures::Format::wav, home.path(), name).string());
        set.entries.push_back(entry(FileUrl::fromPath(files.back())));
    }
    SetDocument document(writeSet(set), setup());
    document.start();
    ASSERT_TRUE(settle(document));

    const FileUrl file = destination("round trip.m3u8");
    document.exportPlaylist();
    const std::string text = contents(file.path());
    EXPECT_TRUE(Text::codePoints(text).has_value()) << text;
    std::vector<std::string> readBack;
    for (const FileUrl& track : AudioFileScanner::audioFiles({file})) readBack.push_back(track.path());
    EXPECT_EQ(readBack, files);
    document.close();
}
