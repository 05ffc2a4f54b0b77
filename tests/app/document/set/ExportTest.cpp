#include "DocumentFixture.h"

#include "app/document/ExportPanel.h"
#include "fixtures/BackgroundThreads.h"
#include "platform/AudioFileReader.h"
#include "platform/RealtimeScheduling.h"
#include "tags/PlaylistWriter.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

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
    }
    EXPECT_EQ(usage->count("export"), 0);
    document.close();
}

// Where the program enabled background work (the application does), the render of a mix, its
// voices and the decodes they start run below the default priority, and the main thread stays
// where it was. The first track's file is a FIFO by the time of the export, so the render waits
// in its decode until this case writes to it. In a child process: enabling is for the life of
// the process.
TEST_F(ExportTest, TheRenderRunsAtTheBackgroundPriorityWhereEnabled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto renderedBelow = [&] {
        const FileUrl first = kicks(120, "a");
        SetFile set;
        set.entries = {entry(first), entry(kicks(128, "b"))};
        SetDocument document(writeSet(set), setup());
        document.start();
        if (!settle(document)) return false;
        std::filesystem::rename(first.path(), path("moved.wav"));
        if (::mkfifo(first.path().c_str(), 0600) != 0) return false;
        const int mainPolicy = ::sched_getscheduler(0);

        RealtimeScheduling::enableBackground();
        destination("mix.wav");
        document.exportMix(SetExporter::Format::wav);
        const bool lowered = AppTest::processUntil(Fixtures::aBackgroundThreadRuns, 60);
        // Whatever the export makes of what it reads there, it ends.
        AppTest::processUntil(
            [&] {
                const int fifo = ::open(first.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fifo < 0) return !document.isExporting();
                (void)!::write(fifo, "garbage", 7);
                ::close(fifo);
                return true;
            },
            60);
        const bool ended = exported(document);
        const bool mainStayed = ::sched_getscheduler(0) == mainPolicy;
        document.close();
        return lowered && ended && mainStayed;
    };
    EXPECT_EXIT(std::_Exit(renderedBelow() ? 0 : 1), ::testing::ExitedWithCode(0), "");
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
    ASSERT_FALSE(document.tracks()[0].analysis.has_value());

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
