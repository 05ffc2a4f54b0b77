#include "app/document/ExportsUnderWay.h"
#include "app/document/UserDefaults.h"
#include "app/shell/SettingsMigration.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/ProcessResources.h"
#include "fixtures/TempHome.h"
#include "fixtures/Waiting.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "set/SetFile.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#ifdef RAVELMINT_APP_PATH

namespace {

struct Program : ::testing::Test {
    Fixtures::TempHome home;

    std::filesystem::path writeSet(const std::string& name) const {
        const std::filesystem::path path = home.path() / name;
        Files::writeAtomically(path, SetFile{}.encoded());
        return path;
    }

    static void start(QProcess& process, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The phone remote keeps its link in the desktop's keyring: not the developer's.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(RAVELMINT_APP_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The application's "lastSet" as its settings file holds it now.
    static QString lastSet() {
        return UserDefaults(QStringLiteral("app.ravelmint.Ravelmint")).string(QStringLiteral("lastSet")).value_or(QString());
    }
};

}  // namespace

TEST_F(Program, RunsOnceHandsLaterLaunchesOverAndEndsOnTermination) {
    // An older build's settings are there before the first launch.
    Files::writeAtomically(UserDefaults::fileName(QString::fromLatin1(SettingsMigration::olderApplicationId)).toStdString(),
                           "{\"showsDecks\": false}");
    const std::filesystem::path first = writeSet("Friday Warmup.rvm");
    const std::filesystem::path second = writeSet("Saturday Peak.rvm");
    const std::filesystem::path socket = home.path() / "runtime" / "app.ravelmint.Ravelmint.sock";

    QProcess running;
    start(running, {QString::fromStdString(first.string())});
    ASSERT_TRUE(AppTest::processUntil([&] { return std::filesystem::exists(socket); }, 30));
    ASSERT_TRUE(AppTest::processUntil([&] { return lastSet() == QString::fromStdString(first.string()); }, 30));
    // The migration ran before the first set was stored.
    EXPECT_EQ(UserDefaults(QStringLiteral("app.ravelmint.Ravelmint")).boolean(QStringLiteral("showsDecks")), false);

    // A second launch, from another folder with a relative path, hands over and ends.
    QProcess later;
    later.setWorkingDirectory(QString::fromStdString(home.path().string()));
    start(later, {QStringLiteral("Saturday Peak.rvm")});
    ASSERT_TRUE(later.waitForFinished(30000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_TRUE(AppTest::processUntil([&] { return lastSet() == QString::fromStdString(second.string()); }, 30));
    EXPECT_EQ(running.state(), QProcess::Running);

    // SIGTERM leaves through the quit path: a normal exit that takes its socket along.
    running.terminate();
    ASSERT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// A session that ends while the application starts (before its window exists) still has it
// leave through its quit path, from the moment the program takes the signal in hand (its
// first step) and once it listens for later launches: a normal exit, status 0, its socket gone.
TEST_F(Program, ATerminationWhileItStartsLeavesThroughTheQuitPath) {
    const std::filesystem::path socket = home.path() / "runtime" / "app.ravelmint.Ravelmint.sock";
    struct Case {
        const char* name;
        std::function<bool(const QProcess&)> reached;
    };
    const Case cases[] = {
        {"as soon as it takes the signal in hand", [](const QProcess& p) { return Fixtures::catches(pid_t(p.processId()), SIGTERM); }},
        {"once it listens for later launches", [&](const QProcess&) { return std::filesystem::exists(socket); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess running;
        start(running, {});
        ASSERT_TRUE(Fixtures::waitFor([&] { return c.reached(running); }, 30, std::chrono::milliseconds(1)));
        running.terminate();
        ASSERT_TRUE(running.waitForFinished(30000));
        EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running.exitCode(), 0);
        EXPECT_FALSE(std::filesystem::exists(socket));
    }
}

// Over SSH or on a console: one line saying what is missing and status 1, not Qt's abort.
TEST_F(Program, WithoutADesktopSessionItSaysSoAndEndsWithStatusOne) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"}) environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(RAVELMINT_APP_PATH), {});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              QStringLiteral("Ravelmint needs a desktop session (X11 or Wayland) and none is reachable: DISPLAY is not set, "
                             "WAYLAND_DISPLAY is not set, and QT_QPA_PLATFORM names no other platform.\n"));
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

TEST_F(Program, ARestartedProgramWaitsUntilThePreviousOneHasEnded) {
    const std::filesystem::path set = writeSet("Friday Warmup.rvm");
    const std::filesystem::path socket = home.path() / "runtime" / "app.ravelmint.Ravelmint.sock";
    QProcess previous;
    start(previous, {QString::fromStdString(set.string())});
    ASSERT_TRUE(AppTest::processUntil([&] { return std::filesystem::exists(socket); }, 30));

    // Without waiting it would hand over to the running one and end at once.
    QProcess restarted;
    start(restarted, {QStringLiteral("--restart-after=%1").arg(previous.processId())});
    EXPECT_FALSE(restarted.waitForFinished(1500));
    EXPECT_EQ(restarted.state(), QProcess::Running);

    previous.terminate();
    ASSERT_TRUE(previous.waitForFinished(30000));
    // Now it starts normally and is the running instance: a later launch hands over to it.
    ASSERT_TRUE(AppTest::processUntil([&] { return std::filesystem::exists(socket); }, 30));
    QProcess later;
    start(later, {QString::fromStdString(set.string())});
    ASSERT_TRUE(later.waitForFinished(30000));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(restarted.state(), QProcess::Running);
    restarted.terminate();
    ASSERT_TRUE(restarted.waitForFinished(30000));
    EXPECT_EQ(restarted.exitCode(), 0);
}

// What a process that died mid-export or mid-save left goes at the next start: an export's
// temporary file beside the destination its note names (and the note), a set file's temporary
// file in the sets folder's tree. What only looks like one stays: another program's file of a
// similar name, a temporary file of another kind, one a live writer holds (and the note that
// names its destination, while it is held).
TEST_F(Program, TheNextStartRemovesWhatAnExportOrASaveLeftAndNothingElse) {
    const std::filesystem::path out = home.path() / "out";
    const std::filesystem::path busy = home.path() / "busy";
    const std::filesystem::path sets = Folders::music() / "Ravelmint";
    for (const std::filesystem::path& folder : {out, busy, sets / "Group"}) std::filesystem::create_directories(folder);
    // The notes a process that died left, as its exports wrote them.
    const ExportsUnderWay::Note abandoned(FileUrl::fromPath((out / "Mix.wav").string()));
    const ExportsUnderWay::Note stillRunning(FileUrl::fromPath((busy / "Mix.wav").string()));
    const auto notes = [] {
        return std::distance(std::filesystem::directory_iterator(ExportsUnderWay::notesFolder()), std::filesystem::directory_iterator());
    };
    ASSERT_EQ(notes(), 2);

    struct Case {
        std::filesystem::path file;
        bool removed;
    };
    const Case cases[] = {
        {out / ".Mix.wav.tmp-0123456789ab.wav", true},
        {sets / ".Friday.rvm.tmp-00ff00ff00ff", true},
        {sets / "Group" / ".Saturday.rvm.tmp-abcdef012345", true},
        {out / ".Mix.wav.tmp-notours", false},
        {out / ".Mix.wav.tmp-0123456789ab.m4a", false},
        {out / ".Other.wav.tmp-0123456789ab.wav", false},
        {sets / ".Friday.rvm.swp", false},
    };
    for (const Case& c : cases) Files::writeAtomically(c.file, "partial");
    const std::filesystem::path held = busy / ".Mix.wav.tmp-111111111111.wav";
    Files::writeAtomically(held, "rendering");
    const int holding = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holding, 0);
    ASSERT_EQ(::flock(holding, LOCK_EX), 0);

    QProcess running;
    start(running, {});
    EXPECT_TRUE(Fixtures::waitFor([&] { return !std::filesystem::exists(cases[0].file); }, 30, std::chrono::milliseconds(20)));
    running.terminate();
    ASSERT_TRUE(running.waitForFinished(30000));
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(c.file), !c.removed) << c.file;
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_EQ(notes(), 1) << "the note of the export whose file is held stays";
    ::close(holding);
}

#endif
