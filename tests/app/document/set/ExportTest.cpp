#include "DocumentFixture.h"
#include "ScriptedPlayer.h"

#include "analysis/AudioFileScanner.h"
#include "app/document/ExportPanel.h"
#include "engine/SourceCache.h"
#include "fixtures/BackgroundThreads.h"
#include "platform/AudioFileReader.h"
#include "platform/RealtimeScheduling.h"
#include "platform/Text.h"
#include "tags/PlaylistWriter.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // 390 bytes of MP3 (three frames of 32 kbit/s mono) whose Xing header claims `seconds`.
    FileUrl claimingMp3(const std::string& name, double seconds) const {
        const auto be = [](std::uint32_t value) {
            return std::string{char(value >> 24), char((value >> 16) & 0xff), char((value >> 8) & 0xff), char(value & 0xff)};
        };
        const std::string header("\xff\xfb\x10\xc4", 4);
        const std::size_t frame = 104;
        std::string first = header + std::string(17, '\0') + "Xing" + be(1) + be(std::uint32_t(seconds * 44100 / 1152));
        first.resize(frame, '\0');
        std::string other = header;
        other.resize(frame, '\0');
        std::string bytes = first + other + other;
        bytes.resize(390, '\0');
        Files::writeAtomically(path(name), bytes);
        return FileUrl::fromPath(path(name).string());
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

// A track that cannot sound takes no time: a set of a good track, a refused one whose header
// claims 13:38 and another good one mixes and plays the two good ones back to back, exactly as
// the set without it does.
TEST_F(ExportTest, ARefusedTrackTakesNoTimeInTheMixOrInPlay) {
    const SetEntry first = entry(kicks(120, "first")), refused = entry(claimingMp3("refused.mp3", 818)),
                   third = entry(kicks(126, "third"));
    // The analysis refuses it as the decoder does a file whose audio ends long before its
    // header says (held fixed here, whatever the decoder's rule for damaged files becomes).
    SetDocument::Setup refusing = setup();
    refusing.analyze = [analyze = refusing.analyze, refused](const FileUrl& file, bool needsKey) {
        if (file == refused.file) throw std::runtime_error("the audio ends 817.9 s before the length its header gives");
        return analyze(file, needsKey);
    };
    SetFile three;
    three.entries = {first, refused, third};
    SetDocument document(writeSet(three, "three.rvm"), refusing);
    SetFile two;
    two.entries = {first, third};
    SetDocument without(writeSet(two, "two.rvm"), setup());
    document.start();
    without.start();
    ASSERT_TRUE(settle(document));
    ASSERT_TRUE(settle(without));
    const Track& broken = document.tracks()[1];
    ASSERT_EQ(broken.status.kind, Track::Status::Kind::failed);
    ASSERT_GT(broken.headerDuration.value_or(0), 800) << "its header claims 13:38";
    EXPECT_EQ(broken.status.message, "the audio ends 817.9 s before the length its header gives") << "its row keeps it";

    const SetLayout expected = without.layout();
    EXPECT_EQ(document.layout().playable(), expected);
    EXPECT_EQ(document.layout().totalBars(), expected.totalBars());
    auto player = std::make_shared<RecordingPlayer>();
    document.setPlayer(player);
    document.syncPlayer();
    ASSERT_FALSE(player->loads().empty());
    EXPECT_EQ(player->loads().back(), expected) << "played back to back";

    const FileUrl mix = destination("three.wav");
    document.exportMix(SetExporter::Format::wav);
    ASSERT_TRUE(exported(document));
    EXPECT_FALSE(document.exportError()) << document.exportError()->toStdString();
    const FileUrl reference = destination("two.wav");
    without.exportMix(SetExporter::Format::wav);
    ASSERT_TRUE(exported(without));
    EXPECT_EQ(AudioFileReader(mix.path()).lengthFrames(),
              std::llround(44100.0 * double(expected.totalBars()) * 240.0 / expected.bpm));
    EXPECT_TRUE(contents(mix.path()) == contents(reference.path())) << "the same mix, to the byte";
    document.setPlayer(nullptr);
    document.close();
    without.close();
}

// A file removed after its analysis stops the export that meets it: the file is named, nothing
// is left at the destination, and its row says it cannot be read from then on.
TEST_F(ExportTest, AnExportThatMeetsARemovedFileStopsAndNamesIt) {
    SetFile set;
    set.entries = {entry(kicks(120, "stays")), entry(kicks(124, "moved away"))};
    SetDocument document(writeSet(set), setup());
    document.start();
    ASSERT_TRUE(settle(document));
    const FileUrl moved = document.tracks()[1].entry.file;
    std::filesystem::remove(moved.path());
    const auto before = std::distance(std::filesystem::directory_iterator(home.path()), {});

    const FileUrl file = destination("mix.wav");
    document.exportMix(SetExporter::Format::wav);
    ASSERT_TRUE(exported(document));
    ASSERT_TRUE(document.exportError());
    EXPECT_EQ(*document.exportError(), QString("“%1” could not be read.").arg(QString::fromStdString(moved.lastPathComponent())));
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), before) << "no file left behind";
    EXPECT_EQ(usage->count("export"), 0);
    EXPECT_EQ(document.tracks()[1].status.kind, Track::Status::Kind::failed) << "treated as failed from then on";
    EXPECT_NE(document.tracks()[1].status.message.find(moved.lastPathComponent()), std::string::npos)
        << document.tracks()[1].status.message;

    // The set goes on without it: the next export is the first track alone.
    document.clearExportError();
    document.exportMix(SetExporter::Format::wav);
    ASSERT_TRUE(exported(document));
    EXPECT_FALSE(document.exportError());
    EXPECT_EQ(AudioFileReader(file.path()).lengthFrames(),
              std::llround(44100.0 * double(document.layout().totalBars()) * 240.0 / document.layout().bpm));
    document.close();
}

// A file found unreadable by an export while the engine sounds its track from memory (replaced
// by another file of the same name): the export stops and names it, but the playing set is not
// planned anew under the playhead, so the track plays on where it is. The next export already
// leaves it out; once playback stops it fails, and the players get the set without it.
TEST_F(ExportTest, AnExportFailingOnTheTrackHeardLeavesThePlayingSetAsItIs) {
    SetFile set;
    set.entries = {entry(kicks(120, "heard")), entry(kicks(120, "next"))};
    set.entries[1].overlapBars = 0;  // back to back: the playhead is in the first only
    SetDocument document(writeSet(set), setup());
    document.start();
    ASSERT_TRUE(settle(document));
    const SetLayout playing = document.layout();
    auto player = std::make_shared<ScriptedPlayer>();
    player->playing = player->sounding = true;
    player->bar = 1;  // in the first track only
    ASSERT_LT(player->bar, double(playing.entries[1].startBar));
    document.setPlayer(player);
    document.playbackTick();
    ASSERT_EQ(document.nowPlaying(), std::set<Uuid>{document.tracks()[0].id()});
    const FileUrl heard = document.tracks()[0].entry.file;
    Files::writeAtomically(heard.path(), std::string(4096, 'x'));

    const FileUrl file = destination("mix.wav");
    document.exportMix(SetExporter::Format::wav);
    ASSERT_TRUE(exported(document));
    ASSERT_TRUE(document.exportError());
    EXPECT_EQ(*document.exportError(), QString("“heard.wav” could not be read."));
    EXPECT_EQ(player->count<PlayerCommand::Load>(), 0) << "nothing new sent to the playing set";
    EXPECT_EQ(document.layout(), playing);
    EXPECT_EQ(document.tracks()[0].status, Track::Status::ready());

    document.clearExportError();
    document.exportMix(SetExporter::Format::wav);
    ASSERT_TRUE(exported(document));
    EXPECT_FALSE(document.exportError()) << "the next export leaves it out";
    EXPECT_EQ(AudioFileReader(file.path()).lengthFrames(),
              std::llround(44100.0 * double(playing.entries[1].lengthBars()) * 240.0 / playing.bpm));

    player->playing = player->sounding = false;
    document.refreshTransport();
    EXPECT_EQ(document.tracks()[0].status.kind, Track::Status::Kind::failed) << "failed once playback stopped";
    ASSERT_EQ(player->count<PlayerCommand::Load>(), 1);
    const auto& sent = std::get<PlayerCommand::Load>(player->commands.back().value).layout;
    ASSERT_EQ(sent.entries.size(), 1u);
    EXPECT_EQ(sent.entries[0].id, document.tracks()[1].id());
    document.setPlayer(nullptr);
    document.close();
}

// A file cut short after its analysis (a shorter version under the same name) stops the export
// that meets it, named, rather than render the missing part as silence; nothing is left.
TEST_F(ExportTest, AnExportStopsAtASourceShorterThanItsAnalysis) {
    const auto full = Fixtures::concat(Fixtures::kickPattern(120, 16, 44100, 2, 0.2), Fixtures::silence(1, 44100, 2));
    SetFile set;
    set.entries = {entry(FileUrl::fromPath(Fixtures::write(full, Fixtures::Format::wav, home.path(), "cut").string()))};
    SetDocument document(writeSet(set), setup());
    document.start();
    ASSERT_TRUE(settle(document));
    ASSERT_GE(document.layout().entries[0].lengthBars(), 8);
    Fixtures::write(Fixtures::kickPattern(120, 5, 44100, 2, 0.2), Fixtures::Format::wav, home.path(), "cut");

    const FileUrl file = destination("mix.wav");
    document.exportMix(SetExporter::Format::wav);
    ASSERT_TRUE(exported(document));
    ASSERT_TRUE(document.exportError());
    EXPECT_EQ(*document.exportError(), QString("“cut.wav” could not be read."));
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    EXPECT_EQ(document.tracks()[0].status.kind, Track::Status::Kind::failed);
    EXPECT_NE(document.tracks()[0].status.message.find("shorter"), std::string::npos) << document.tracks()[0].status.message;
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
