#include "app/document/ExportsUnderWay.h"
#include "app/document/UserDefaults.h"
#include "app/shell/SettingsMigration.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/Audio.h"
#include "fixtures/AudioFiles.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/ProcessResources.h"
#include "fixtures/TempHome.h"
#include "fixtures/Waiting.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "set/SetFile.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

    // A set of `tracks` tracks of kicks, `bars` bars each, none analysed yet: opened, it has
    // the window analyse them, all but those at the playhead in its analysis worker.
    std::filesystem::path writeSetOfKicks(const std::string& name, int tracks, int bars) const {
        SetFile set;
        for (int i = 0; i < tracks; ++i) {
            const auto audio = Fixtures::kickPattern(118 + 2 * i, bars, 44100, 2, 0.2);
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, home.path(), name + std::to_string(i)).string());
            set.entries.push_back(entry);
        }
        const std::filesystem::path path = home.path() / (name + ".rvm");
        Files::writeAtomically(path, set.encoded());
        return path;
    }

    // The running analysis workers that the window `window` started.
    static std::vector<pid_t> workersOf(pid_t window) {
        std::vector<pid_t> found;
        for (const Fixtures::ProcessEntry& process : Fixtures::processes()) {
            if (process.parent != window || process.state == 'Z') continue;
            std::ifstream file("/proc/" + std::to_string(process.pid) + "/cmdline");
            const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (line.find("--analysis-worker") != std::string::npos) found.push_back(process.pid);
        }
        return found;
    }
};

// How many threads process `pid` runs; 0 once it has gone.
long threadsOf(pid_t pid) {
    std::error_code error;
    const auto tasks = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
    return error ? 0 : long(std::distance(tasks, std::filesystem::directory_iterator()));
}

// The application run as its analysis worker, as the window starts it: a session of its own,
// default dispositions, one end of a socket pair as its standard input (the other end is
// `connection`). Killed with the case unless it ended.
struct WorkerRun {
    int connection = -1;
    pid_t pid = -1;
    std::optional<int> status;

    WorkerRun() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        pid = Fixtures::forkChild([&]() -> int {
            for (int signal = 1; signal <= SIGRTMAX; ++signal) ::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::setsid();
            ::dup2(ends[1], STDIN_FILENO);
            char program[] = "Ravelmint";
            char worker[] = "--analysis-worker";
            char* arguments[] = {program, worker, nullptr};
            ::execv(RAVELMINT_APP_PATH, arguments);
            return 127;
        });
        ::close(ends[1]);
        connection = ends[0];
    }
    ~WorkerRun() {
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (connection >= 0) ::close(connection);
    }
    WorkerRun(const WorkerRun&) = delete;
    WorkerRun& operator=(const WorkerRun&) = delete;

    // Whether it runs the program now, past the fork that started it (which has this process's
    // handlers until the program replaces it).
    bool runsTheProgram() const {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == RAVELMINT_APP_PATH;
    }

    // Its wait status once it has ended within `seconds`; none while it runs.
    std::optional<int> waitForExit(double seconds) {
        Fixtures::waitFor(
            [&] {
                int ended = 0;
                if (!status && ::waitpid(pid, &ended, WNOHANG) == pid) status = ended;
                return status.has_value();
            },
            seconds, std::chrono::milliseconds(5));
        return status;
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
    // The sweep runs beside the starting window, one place after another: the end waits for
    // all of it, or a busy machine's slow sweep would be cut short by the termination.
    const auto swept = [&] {
        for (const Case& c : cases)
            if (c.removed && std::filesystem::exists(c.file)) return false;
        return notes() == 1;
    };
    EXPECT_TRUE(Fixtures::waitFor(swept, 30, std::chrono::milliseconds(20)));
    running.terminate();
    ASSERT_TRUE(running.waitForFinished(30000));
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(c.file), !c.removed) << c.file;
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_EQ(notes(), 1) << "the note of the export whose file is held stays";
    ::close(holding);
}

// Run as its analysis worker, the program ends on each signal that would end it from outside
// as when the window goes: with status 0, not by the signal (which for SIGQUIT would leave a
// core dump). Its answer to a window that no longer reads fails with EPIPE and ends nothing: it
// serves on until its connection closes.
TEST_F(Program, AsItsAnalysisWorkerItEndsInOrderOnEndingSignalsAndNotOnAWriteToNobody) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal));
        WorkerRun worker;
        ASSERT_GT(worker.pid, 0);
        ASSERT_TRUE(Fixtures::waitFor([&] { return worker.runsTheProgram() && Fixtures::catches(worker.pid, signal); }, 30))
            << "it takes the signal";
        ASSERT_EQ(::kill(worker.pid, signal), 0);
        const std::optional<int> status = worker.waitForExit(30);
        ASSERT_TRUE(status) << "it ended";
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    WorkerRun worker;
    ASSERT_GT(worker.pid, 0);
    ASSERT_EQ(::shutdown(worker.connection, SHUT_RD), 0);
    // A request of an id alone (its length first, in this machine's order, as the connection
    // frames each): the worker reads no analysis from it and answers with that failure.
    const std::uint32_t length = 8;
    const std::uint64_t id = 1;
    for (int asked = 0; asked < 3; ++asked) {
        ASSERT_EQ(::send(worker.connection, &length, sizeof length, MSG_NOSIGNAL), ssize_t(sizeof length));
        ASSERT_EQ(::send(worker.connection, &id, sizeof id, MSG_NOSIGNAL), ssize_t(sizeof id));
    }
    ASSERT_TRUE(Fixtures::waitFor(
        [&] {
            int unread = 0;
            return ::ioctl(worker.connection, SIOCOUTQ, &unread) == 0 && unread == 0;
        },
        30))
        << "the worker read the requests";
    ASSERT_TRUE(Fixtures::waitFor([&] { return threadsOf(worker.pid) == 1; }, 30)) << "its answers are done with";
    EXPECT_FALSE(worker.waitForExit(0.2)) << "a failed answer ended it";
    ::close(worker.connection);
    worker.connection = -1;
    const std::optional<int> status = worker.waitForExit(30);
    ASSERT_TRUE(status) << "it ends with its connection";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// SIGTERM to the window's analysis worker while it analyses ends the worker, and only it: the
// window goes on, and its next analysis starts another worker, which ends with the window.
TEST_F(Program, SigtermToTheAnalysisWorkerEndsItAndTheNextAnalysisStartsAnother) {
    const std::filesystem::path first = writeSetOfKicks("First", 4, 32);
    const std::filesystem::path second = writeSetOfKicks("Second", 4, 32);
    QProcess running;
    start(running, {QString::fromStdString(first.string())});
    const pid_t window = pid_t(running.processId());
    ASSERT_TRUE(Fixtures::waitFor([&] { return workersOf(window).size() == 1; }, 60, std::chrono::milliseconds(10)))
        << "the window started its worker";
    const pid_t worker = workersOf(window).front();
    const std::shared_ptr<Processes::Process> held = Processes::confirm(worker, [&] { return !workersOf(window).empty(); });
    ASSERT_NE(held, nullptr);
    // It analyses once a thread of its own has a request (its main thread reads them).
    ASSERT_TRUE(Fixtures::waitFor([&] { return threadsOf(worker) >= 2 && Fixtures::catches(worker, SIGTERM); }, 60))
        << "the worker analyses";

    ASSERT_EQ(::kill(worker, SIGTERM), 0);
    EXPECT_TRUE(held->waitGone(30)) << "the worker ended";
    EXPECT_TRUE(Fixtures::waitFor([&] { return !std::filesystem::exists("/proc/" + std::to_string(worker)); }, 30))
        << "reaped: nothing is left of it";
    EXPECT_EQ(running.state(), QProcess::Running) << "the window goes on";

    QProcess later;
    start(later, {QString::fromStdString(second.string())});
    ASSERT_TRUE(later.waitForFinished(30000));
    EXPECT_EQ(later.exitCode(), 0);
    ASSERT_TRUE(Fixtures::waitFor(
        [&] {
            const std::vector<pid_t> workers = workersOf(window);
            return workers.size() == 1 && workers.front() != worker;
        },
        60, std::chrono::milliseconds(10)))
        << "the next analysis started another worker";
    const pid_t next = workersOf(window).front();
    const std::shared_ptr<Processes::Process> nextHeld = Processes::confirm(next, [&] { return !workersOf(window).empty(); });
    ASSERT_NE(nextHeld, nullptr);
    EXPECT_EQ(running.state(), QProcess::Running);

    running.terminate();
    ASSERT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_TRUE(nextHeld->waitGone(30)) << "no worker outlives the window";
}

#endif
