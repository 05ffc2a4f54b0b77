// The real program, on an X server of the case's own, with a change of its loaded set that
// cannot be saved where it belongs: the sets and the data folder on one full disk, the set
// read-only, or the sets folder on a network mount that stops answering (a FUSE file system of
// the tests' own). The change is a track pasted a moment before (less than the save delay), and
// then the run is left every way a run ends: Ctrl+Q, another set opened in its place (handed
// over by a second launch), SIGTERM, the X server killed, the session manager gone. Each way the
// change ends up in a file: the ways that can ask ask ("Save Elsewhere…" is answered, the set
// written there), the others keep it in the first place that can hold it, and the next start
// says in its window where. The window never waits for more than a few seconds: a question
// comes, or the program ends, within them, and its event loop is never held. An event-loop
// probe loaded into the program (tests/app/support/event-loop-probe) reports what it shows.
#include "analysis/AnalysisCache.h"
#include "app/document/SetFileKeeper.h"
#include "app/document/UserDefaults.h"
#include "app/shell/devices/TestSessionManager.h"
#include "app/support/AppTestSupport.h"
#include "app/support/MainThreadProbe.h"
#include "app/support/PrivateX.h"
#include "app/support/ProbeReport.h"
#include "fixtures/Audio.h"
#include "fixtures/AudioFiles.h"
#include "fixtures/SmallDisk.h"
#include "fixtures/TempHome.h"
#include "fixtures/Waiting.h"
#include "platform/Files.h"
#include "set/SetFile.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#if defined(RAVELMINT_APP_PATH) && defined(RAVELMINT_PROBE_PLUGINS)

namespace fs = std::filesystem;

namespace {

// The longest a way out may keep the user waiting for its question or for the end: the wait
// for a folder that does not answer, as long again for the kept folder, and room for a busy
// machine. A hung folder held the end for 15 s, and a lost display or session ended the run at
// once, but without the change.
constexpr double mostWaitSeconds = 2 * SetFileKeeper::answerSeconds + 4;
// The window's first second draws it and reads its set: the stalls counted begin after it.
constexpr double firstDrawMs = 1000;

enum class Fault { fullDisk, readOnly, hungFolder };
enum class WayOut { quitAtOnce, otherSet, terminated, displayGone, sessionGone };

// Where each fault keeps the change when nothing can ask.
enum class Kept { beside, keptFolder, lastResort };

// The sets folder on a FUSE file system of the tests' own (`ravelmint-hanging-fs`), showing a
// backing folder until it is stopped, which stops its answers. Ended with the case: the helper
// killed, which fails what still waits on it, and the mount taken away.
class HangingFolder {
public:
    HangingFolder(const fs::path& backing, fs::path at) : at_(std::move(at)) {
        fs::create_directories(backing);
        fs::create_directories(at_);
#if defined(RAVELMINT_HANGING_FS_PATH)
        helper_.setProcessChannelMode(QProcess::SeparateChannels);
        helper_.start(QStringLiteral(RAVELMINT_HANGING_FS_PATH),
                      {QString::fromStdString(backing.string()), QString::fromStdString(at_.string())});
        if (!helper_.waitForStarted(10000)) return;
        QByteArray said;
        const auto start = std::chrono::steady_clock::now();
        while (!said.contains("mounted\n") && Fixtures::secondsSince(start) < 20 && helper_.state() == QProcess::Running)
            if (helper_.waitForReadyRead(500)) said += helper_.readAllStandardOutput();
        mounted_ = said.contains("mounted\n");
#endif
    }
    ~HangingFolder() { end(); }
    HangingFolder(const HangingFolder&) = delete;
    HangingFolder& operator=(const HangingFolder&) = delete;

    bool mounted() const { return mounted_; }
    // From now on nothing is answered.
    void hang() { ::kill(pid_t(helper_.processId()), SIGSTOP); }
    // Gone: what waits on it fails, and the folder is an empty one again.
    void end() {
        if (helper_.state() != QProcess::NotRunning) {
            helper_.kill();
            helper_.waitForFinished(10000);
        }
        if (mounted_ && ::umount2(at_.c_str(), MNT_DETACH) != 0)
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), QString::fromStdString(at_.string())});
        mounted_ = false;
    }

private:
    fs::path at_;
    QProcess helper_;
    bool mounted_ = false;
};

struct Case {
    Fault fault;
    WayOut way;
};

std::string nameOf(Fault fault) {
    switch (fault) {
        case Fault::fullDisk: return "FullDisk";
        case Fault::readOnly: return "ReadOnlySet";
        case Fault::hungFolder: return "HungFolder";
    }
    return {};
}

std::string nameOf(WayOut way) {
    switch (way) {
        case WayOut::quitAtOnce: return "CtrlQ";
        case WayOut::otherSet: return "OtherSetOpened";
        case WayOut::terminated: return "Sigterm";
        case WayOut::displayGone: return "XServerKilled";
        case WayOut::sessionGone: return "SessionManagerGone";
    }
    return {};
}

class ChangesKept : public ::testing::TestWithParam<Case> {
protected:
    Fixtures::TempHome home;
    const fs::path report = home.path() / "probe.txt";
    fs::path music;    // the Music folder, whose "Ravelmint" is the sets folder
    fs::path data;     // the user's data folder
    fs::path tracks = home.path() / "tracks";

    fs::path sets() const { return music / "Ravelmint"; }
    fs::path friday() const { return sets() / "Friday.rvm"; }

    // Points the Music folder and the data folder where the fault wants them.
    void place(const fs::path& musicFolder, const fs::path& dataFolder) {
        music = musicFolder;
        data = dataFolder;
        fs::create_directories(home.path() / ".config");
        Files::writeAtomically(home.path() / ".config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"" + music.string() + "\"\n");
    }

    // Two short tracks stored as analysed, so that the window needs no analysis of its own;
    // a set of the first at a tempo of its own, and another set to open in its place.
    void writeSets() {
        fs::create_directories(tracks);
        const auto audio = Fixtures::kickPattern(120, 4, 44100, 2, 0);
        for (const char* name : {"kicks", "more"}) {
            const FileUrl track = FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, tracks, name).string());
            TrackAnalysis analysis;
            analysis.duration = double(audio.frames()) / audio.sampleRate;
            analysis.grid = BeatGrid{120, 0, 0, 1};
            analysis.sections = {Section{Phase::groove, 0, 4}};
            analysis.kickPresence.assign(4, 1.0f);
            for (const bool needsKey : {true, false}) AnalysisCache::userCaches(AppConfig::current()).store(analysis, track, needsKey);
        }
        fs::create_directories(sets());
        SetFile set;
        set.bpm = 120;
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = FileUrl::fromPath((tracks / "kicks.wav").string());
        set.entries.push_back(entry);
        Files::writeAtomically(friday(), set.encoded());
        Files::writeAtomically(sets() / "Saturday.rvm", set.encoded());
    }

    QProcessEnvironment environment(const QString& display, const std::string& sessionManager = {}) const {
        QProcessEnvironment environment = AppTest::PrivateX::programEnvironment(display, sessionManager);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.string()));
        // The cases time the program's way out, and a sanitized build's leak check belongs to
        // none: it scans the whole heap as the program ends, seconds on a busy machine, and it
        // stops every thread under ptrace first, which a thread waiting on the hung mount never
        // does, so it would hold that end forever where the plain program ends (the kernel ends
        // such a wait on exit). Nor could it say much: a run that the X server's or the session
        // manager's handler ends through exit() leaves the window's objects behind.
        const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), options + (options.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(RAVELMINT_PROBE_PLUGINS));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("ravelmintprobe:") + QString::fromStdString(report.string()));
        return environment;
    }

    void start(QProcess& process, const QProcessEnvironment& environment, const QStringList& arguments) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(RAVELMINT_APP_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    AppTest::ProbeReport seen() const { return AppTest::ProbeReport::of(report); }

    // Whether `process` ended within `seconds`, the event loop of the test turning meanwhile.
    static bool endsWithin(QProcess& process, double seconds) {
        return AppTest::processUntil([&] { return process.state() == QProcess::NotRunning; }, seconds) ||
               process.waitForFinished(0);
    }

    // The set files named after Friday's kept change below `folder`, with what they hold.
    static std::optional<fs::path> keptIn(const fs::path& folder) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            if (it->path().filename().string().starts_with("Friday (edited here)")) return it->path();
        return std::nullopt;
    }

    static std::size_t tracksIn(const fs::path& set) { return SetFile::decode(Files::readAll(set)).entries.size(); }
};

// The keys the user presses in the window of `pid` on `x` (once it has the focus).
void press(const AppTest::PrivateX& x, pid_t pid, const QString& keys) {
    const QStringList windows = x.windowsOf(pid);
    if (!windows.isEmpty()) x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.back()});
    x.xdotool({QStringLiteral("key"), keys});
}

}  // namespace

TEST_P(ChangesKept, TheChangeIsInAFileAfterwardsAndTheNextStartSaysWhere) {
    const Case c = GetParam();
    // The fault's folders.
    std::optional<Fixtures::SmallDisk> disk;
    std::optional<HangingFolder> network;
    Kept kept = Kept::beside;
    switch (c.fault) {
        case Fault::fullDisk:
            disk.emplace(home.path() / "disk", 2 << 20);
            if (!disk->mounted()) GTEST_SKIP() << "needs root, to mount the small file system that stands for a full disk";
            place(disk->path() / "Music", disk->path() / "data");
            kept = Kept::lastResort;
            break;
        case Fault::readOnly:
            place(home.path() / "Music", home.path() / ".local" / "share");
            break;
        case Fault::hungFolder:
            network.emplace(home.path() / "network-backing", home.path() / "network");
            if (!network->mounted())
                GTEST_SKIP() << "needs FUSE (root, or fusermount3 with /dev/fuse open to this user) and the test file system "
                                "ravelmint-hanging-fs (built with libfuse3)";
            place(home.path() / "network", home.path() / ".local" / "share");
            kept = Kept::keptFolder;
            break;
    }
    writeSets();

    AppTest::PrivateX x;
    ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
    std::optional<TestSessionManager> session;
    if (c.way == WayOut::sessionGone) {
        session.emplace();
        ASSERT_FALSE(session->address().empty()) << "the session manager listens";
    }
    QProcess program;
    start(program, environment(x.display, session ? session->address() : std::string()),
          {QString::fromStdString(friday().string())});
    const pid_t pid = pid_t(program.processId());
    // The session manager answers while the window starts, which waits for it to join.
    const auto pumping = [&](std::function<bool()> condition) {
        return [&session, condition] {
            if (session) session->pump();
            return condition();
        };
    };
    ASSERT_TRUE(AppTest::processUntil(pumping([&] { return seen().rows == 1 && !x.windowsOf(pid).isEmpty(); }), 60))
        << "the window shows the set";
    if (session) {
        ASSERT_TRUE(AppTest::processUntil(pumping([&] { return session->registered && session->saveDones == 1; }), 60))
            << "the window joined the session";
    }

    // The fault, then a track pasted into the set (the window's Ctrl+V of the clipboard's path).
    if (c.fault == Fault::fullDisk) disk->fill();
    if (c.fault == Fault::readOnly) {
        ASSERT_EQ(::chmod(friday().c_str(), 0444), 0);
    }
    QProcess clipboard;
    QProcessEnvironment clipboardEnvironment = QProcessEnvironment::systemEnvironment();
    clipboardEnvironment.insert(QStringLiteral("DISPLAY"), x.display);
    clipboard.setProcessEnvironment(clipboardEnvironment);
    clipboard.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")});
    ASSERT_TRUE(clipboard.waitForStarted(10000)) << "xclip is missing (scripts/install-deps)";
    clipboard.write(QByteArray::fromStdString((tracks / "more.wav").string()));
    clipboard.closeWriteChannel();
    AppTest::processFor(0.2);
    press(x, pid, QStringLiteral("ctrl+v"));
    ASSERT_TRUE(AppTest::processUntil([&] { return seen().rows == 2; }, 30)) << "the paste did not land";
    if (network) network->hang();

    // The way out, less than the save delay after the edit.
    const auto left = std::chrono::steady_clock::now();
    const fs::path elsewhere = home.path() / "Elsewhere" / "Friday.rvm";
    switch (c.way) {
        case WayOut::quitAtOnce:
        case WayOut::otherSet: {
            QProcess later;
            if (c.way == WayOut::quitAtOnce)
                press(x, pid, QStringLiteral("ctrl+q"));
            else
                start(later, environment(x.display), {QString::fromStdString((sets() / "Saturday.rvm").string())});
            EXPECT_TRUE(c.way == WayOut::quitAtOnce || later.waitForFinished(30000)) << "the second launch did not hand over";
            ASSERT_TRUE(AppTest::processUntil([&] { return seen().saying("Save the set elsewhere").has_value(); },
                                              mostWaitSeconds))
                << "no question within " << mostWaitSeconds << " s";
            EXPECT_LT(Fixtures::secondsSince(left), mostWaitSeconds);
            EXPECT_EQ(program.state(), QProcess::Running) << "ended without the answer";
            // "Save Elsewhere…" (the default button), then the place in the save dialog: a
            // window the question did not have.
            fs::create_directories(elsewhere.parent_path());
            const QStringList asking = x.windowsOf(pid);
            press(x, pid, QStringLiteral("Return"));
            QString dialog;
            ASSERT_TRUE(AppTest::processUntil(
                [&] {
                    for (const QString& shown : x.windowsOf(pid))
                        if (!asking.contains(shown)) dialog = shown;
                    return !dialog.isEmpty();
                },
                30))
                << "no save dialog";
            // The keys go where the X server's focus is: a dialog shown a moment ago may not
            // have it yet.
            AppTest::processFor(0.5);
            x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
            x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QString::fromStdString(elsewhere.string())});
            x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            ASSERT_TRUE(AppTest::processUntil([&] { return fs::exists(elsewhere); }, 30)) << "not saved elsewhere";
            if (c.way == WayOut::otherSet) {
                // The other set opens once Friday is saved; nothing is left to ask at the end.
                if (c.fault != Fault::hungFolder) {
                    EXPECT_TRUE(AppTest::processUntil([&] { return seen().rows == 1; }, 30)) << "the other set did not open";
                }
                ::kill(pid, SIGTERM);
            }
            ASSERT_TRUE(endsWithin(program, 30)) << "the program did not end once saved elsewhere";
            EXPECT_EQ(tracksIn(elsewhere), 2u) << "the change is not in the set saved elsewhere";
            // The next start opens the set where it was saved.
            if (c.way == WayOut::quitAtOnce) {
                EXPECT_EQ(UserDefaults(QStringLiteral("app.ravelmint.Ravelmint")).string(QStringLiteral("lastSet")),
                          QString::fromStdString(elsewhere.string()));
            }
            break;
        }
        case WayOut::terminated: ::kill(pid, SIGTERM); break;
        case WayOut::displayGone: x.kill(); break;
        case WayOut::sessionGone: session.reset(); break;
    }
    const bool asked = c.way == WayOut::quitAtOnce || c.way == WayOut::otherSet;
    if (!asked) {
        ASSERT_TRUE(endsWithin(program, mostWaitSeconds)) << "still running " << mostWaitSeconds << " s after the way out";
        EXPECT_LT(Fixtures::secondsSince(left), mostWaitSeconds);
    }
    EXPECT_LT(seen().longestStallAfterDrawing(firstDrawMs), AppTest::longestStallSeconds * 1000) << "the window stood still";
    clipboard.kill();
    clipboard.waitForFinished(10000);
    if (network) network->end();
    if (asked) return;

    // The change is in a file in the first place that can hold it.
    const fs::path runtime = home.path() / "runtime";
    const fs::path where = kept == Kept::beside       ? sets()
                           : kept == Kept::keptFolder ? data / "Ravelmint" / "Kept Sets"
                                                      : runtime / "Ravelmint" / "Kept Sets";
    const std::optional<fs::path> file = keptIn(where);
    ASSERT_TRUE(file.has_value()) << "the change is in no file in " << where;
    EXPECT_EQ(tracksIn(*file), 2u);
    if (c.fault != Fault::hungFolder) {
        EXPECT_EQ(tracksIn(friday()), 1u) << "the set refused was written";
    }

    // The next start says where.
    fs::remove(report);
    QProcess next;
    start(next, environment({}), {});
    const std::string name = kept == Kept::beside ? file->stem().string() : file->string();
    EXPECT_TRUE(AppTest::processUntil([&] { return seen().saying(name).has_value(); }, 60))
        << "the next start does not say " << name;
    next.terminate();
    EXPECT_TRUE(next.waitForFinished(30000));
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, ChangesKept,
    ::testing::ValuesIn([] {
        std::vector<Case> cases;
        for (const Fault fault : {Fault::fullDisk, Fault::readOnly, Fault::hungFolder})
            for (const WayOut way :
                 {WayOut::quitAtOnce, WayOut::otherSet, WayOut::terminated, WayOut::displayGone, WayOut::sessionGone})
                cases.push_back({fault, way});
        return cases;
    }()),
    [](const ::testing::TestParamInfo<Case>& info) { return nameOf(info.param.fault) + "_" + nameOf(info.param.way); });

#endif
