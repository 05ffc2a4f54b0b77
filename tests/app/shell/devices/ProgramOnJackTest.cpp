// The application program beside a JACK server that waits for every client in each cycle
// (scripts/with-midi runs one with --sync), with a controller and a synthesizer of the test's
// own on it: a quit closes every JACK client that the application and the engine it started
// opened, so it costs the server nothing. A client that goes without its close stalls such a
// server (seconds for each without real-time scheduling): the server finds its socket gone
// when it notifies it, and drops it, which its log says. How fast the server answers, or its
// complaints of waits that timed out, tell nothing here: a busy machine makes those with every
// client closed in order.
#include "TestSessionManager.h"

#include "analysis/AnalysisCache.h"
#include "app/document/EngineLink.h"
#include "app/document/ExportsUnderWay.h"
#include "app/document/PlaybackRecovery.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/shell/AppDelegate.h"
#include "app/support/PrivateX.h"
#include "core/engine/midi/JackPeer.h"
#include "fixtures/Audio.h"
#include "fixtures/AudioFiles.h"
#include "fixtures/ProcessResources.h"
#include "fixtures/TempHome.h"
#include "fixtures/Waiting.h"
#include "platform/Files.h"
#include "platform/JackMidiClient.h"
#include "platform/Processes.h"
#include "set/SetFile.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef RAVELMINT_APP_PATH

namespace {

// Every port of the server now, with the ports each is connected to on the lines after it
// (indented), as `jack_lsp -c` lists them.
std::string portsAndConnections() {
    QProcess listing;
    listing.start(QStringLiteral("jack_lsp"), {QStringLiteral("-c")});
    if (!listing.waitForFinished(10000)) {
        listing.kill();
        listing.waitForFinished();
        return {};
    }
    return listing.readAllStandardOutput().toStdString();
}

// Whether `port` is connected to `peer`: among the indented lines after the port's own.
bool connected(const std::string& port, const std::string& peer) {
    std::istringstream listed(portsAndConnections());
    bool inPort = false;
    for (std::string line; std::getline(listed, line);) {
        const bool indented = !line.empty() && line.front() == ' ';
        if (!indented) inPort = line == port;
        else if (inPort && line.substr(line.find_first_not_of(' ')) == peer) return true;
    }
    return false;
}

// The running engine programs whose command line names a path under `folder`.
std::vector<pid_t> enginesUnder(const std::filesystem::path& folder) {
    std::vector<pid_t> found;
    for (const Fixtures::ProcessEntry& process : Fixtures::processes()) {
        if (process.name != "RavelmintEngine" || process.state == 'Z') continue;
        std::ifstream file("/proc/" + std::to_string(process.pid) + "/cmdline");
        const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (line.find(folder.string()) != std::string::npos) found.push_back(process.pid);
    }
    return found;
}

// The state letter of process `pid` ('T' while stopped); 0 when there is none.
char stateOf(pid_t pid) {
    for (const Fixtures::ProcessEntry& process : Fixtures::processes())
        if (process.pid == pid) return process.state;
    return 0;
}

// The engine `pid`, held so that one a case leaves behind (on a failure) is ended with it.
class HeldEngine {
public:
    explicit HeldEngine(pid_t pid) : process_(Processes::confirm(pid, [pid] { return stateOf(pid) != 0; })) {}
    ~HeldEngine() {
        if (process_ && !process_->isGone()) process_->end(1);
    }
    HeldEngine(const HeldEngine&) = delete;
    HeldEngine& operator=(const HeldEngine&) = delete;

    explicit operator bool() const { return process_ != nullptr; }
    const Processes::Process* operator->() const { return process_.get(); }

private:
    std::shared_ptr<Processes::Process> process_;
};

// The ports of the server whose client's name begins with "Ravelmint": the application's and
// the engine's.
std::vector<std::string> ravelmintPorts() {
    std::vector<std::string> ports;
    std::istringstream listed(portsAndConnections());
    for (std::string line; std::getline(listed, line);)
        if (line.rfind("Ravelmint", 0) == 0) ports.push_back(line);
    return ports;
}

// The lines of `log` in which the server tells of a client that went without its close: it
// finds the client's socket gone when it notifies it, or fails to drop the client.
std::vector<std::string> droppedClients(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);)
        for (const char* sign : {"JackEngine::ClientKill", "ClientNotify fails", "Broken pipe"})
            if (line.find(sign) != std::string::npos) {
                lines.push_back(line);
                break;
            }
    return lines;
}

// Fails the case for each client the server had to drop since its log was `logStart` long.
void expectNoDroppedClient(std::uintmax_t logStart) {
    const std::vector<std::string> dropped = droppedClients(midi_test::Server::logAfter(logStart));
    EXPECT_TRUE(dropped.empty()) << dropped.size() << " line(s) about dropped clients, the first: " << dropped.front();
}

using AppTest::PrivateX;

struct ProgramOnJack : ::testing::Test {
    Fixtures::TempHome home;
    midi_test::JackPeer keys{"test-keys-" + std::to_string(::getpid()), midi_test::JackPeer::outputOnly};
    midi_test::JackPeer synth{"test-synth-" + std::to_string(::getpid()), midi_test::JackPeer::inputOnly};

    // How the program is started: as a terminal starts it, by a launcher that leaves `signal`
    // ignored (as `nohup` leaves SIGHUP), or by one that leaves the termination signals blocked.
    enum class Launcher { plain, ignoring, blocking };

    // Starts the program on the offscreen platform, or on the X server `display`, with
    // `arguments`, in the session of `sessionManager` (an XSMP address) when one is given, and
    // its standard output and error sent to `output` when one is given (as `2>&1 |` sends them).
    static void start(QProcess& process, Launcher launcher = Launcher::plain, int signal = 0, const QString& display = {},
                      const QStringList& arguments = {}, const std::string& sessionManager = {}, int output = -1) {
        const QProcessEnvironment environment = AppTest::PrivateX::programEnvironment(display, sessionManager);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setChildProcessModifier([launcher, signal, output] {
            if (output >= 0) {
                ::dup2(output, STDOUT_FILENO);
                ::dup2(output, STDERR_FILENO);
            }
            ::signal(SIGQUIT, SIG_DFL);  // as a terminal's foreground job gets it
            if (launcher == Launcher::ignoring) ::signal(signal, SIG_IGN);
            if (launcher == Launcher::blocking) {
                sigset_t blocked;
                sigemptyset(&blocked);
                for (const int each : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&blocked, each);
                ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
            }
        });
        process.start(QStringLiteral(RAVELMINT_APP_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // A set of one minute of kicks at 120 BPM, and a playback record that names it as playing a
    // moment ago: the application resumes it at launch, so the engine it launches plays without
    // a click.
    void writePlayingSet() const {
        const auto audio = Fixtures::kickPattern(120, 30, 44100, 2, 0.2);
        const auto track = FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, home.path(), "kicks.wav").string());
        storeAnalysed(track, double(audio.frames()) / audio.sampleRate, 0.2);
        SetFile set;
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = track;
        set.entries.push_back(entry);
        const std::filesystem::path path = home.path() / "Gig.rvm";
        Files::writeAtomically(path, set.encoded());
        SetDocument::recoveryFile().write(PlaybackRecovery{FileUrl::fromPath(path.string()), 0, 120, SetDocument::systemWallNow() - 1, 0});
    }

    // Stores `track` (`seconds` long, its first downbeat at `firstDownbeat`) as analysed at 120
    // BPM in the analysis cache as the window reads it, so that the window needs no analysis of
    // its own: one runs below everything else, and beside a busy machine's load it may not get
    // a processor for minutes.
    static void storeAnalysed(const FileUrl& track, double seconds, double firstDownbeat = 0) {
        TrackAnalysis analysis;
        analysis.duration = seconds;
        analysis.grid = BeatGrid{120, firstDownbeat, 0, 1};
        const auto bars = std::size_t(seconds / 2);
        analysis.sections = {Section{Phase::groove, 0, std::int64_t(bars)}};
        analysis.kickPresence.assign(bars, 1.0f);
        analysis.detectedKey = CamelotKey{8, CamelotKey::Mode::minor};
        analysis.detectedEnergy = 5;
        for (const bool needsKey : {true, false}) AnalysisCache::userCaches(AppConfig::current()).store(analysis, track, needsKey);
    }

    // A set of two tracks of `seconds` each at `folder`/Long.rvm, stored as analysed, so that it
    // may export at once.
    std::filesystem::path writeLongSet(double seconds) const {
        const std::filesystem::path first = Fixtures::write(Fixtures::sine(220, seconds), Fixtures::Format::wav, home.path(), "long1.wav");
        const std::filesystem::path second = home.path() / "long2.wav";
        std::filesystem::copy_file(first, second);
        SetFile set;
        for (const std::filesystem::path& track : {first, second}) {
            const FileUrl url = FileUrl::fromPath(track.string());
            storeAnalysed(url, seconds);
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = url;
            set.entries.push_back(entry);
        }
        const std::filesystem::path path = home.path() / "Long.rvm";
        Files::writeAtomically(path, set.encoded());
        return path;
    }

    // Starts a mix export in the window of process `window` on `x` as a user does (its keys,
    // once the set's analyses are read, and the save dialog's name field) towards
    // `destination`; true once the export has made its temporary file there.
    static bool beginExport(const PrivateX& x, pid_t window, const std::filesystem::path& destination) {
        if (!Fixtures::waitFor([&] { return !x.windowsOf(window).isEmpty(); }, 60, std::chrono::milliseconds(200))) return false;
        const QString main = x.windowsOf(window).front();
        // Until the analyses are read the keys ask nothing.
        const bool asked = Fixtures::waitFor(
            [&] {
                x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main});
                x.xdotool({QStringLiteral("key"), QStringLiteral("shift+ctrl+e")});
                return Fixtures::waitFor([&] { return x.windowsOf(window).size() > 1; }, 1, std::chrono::milliseconds(100));
            },
            60, std::chrono::milliseconds(200));
        if (!asked) return false;
        // The keys go where the X server's focus is: on a busy machine the dialog is shown
        // a while before it has it, and keys typed meanwhile are lost.
        for (const QString& shown : x.windowsOf(window))
            if (shown != main) x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), shown});
        x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QString::fromStdString(destination.string())});
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        return Fixtures::waitFor([&] { return !namesIn(destination.parent_path()).empty(); }, 60, std::chrono::milliseconds(20));
    }

    // The names in `folder`.
    static std::vector<std::string> namesIn(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    }

    // The bar the application last recorded as sounding; 0 without a record.
    static double soundingBar() {
        try {
            const auto record = SetDocument::recoveryFile().read();
            return record ? record->bar : 0;
        } catch (const std::exception&) {
            return 0;  // read while being replaced
        }
    }
};

}  // namespace

// Quit (SIGTERM, the quit path Ctrl+Q takes too) once the application's MIDI runs, without an
// engine and with the engine it started for a stored forwarding route: the server's log names
// no client it had to drop, and the server still answers.
TEST_F(ProgramOnJack, AQuitCostsTheJackServerNothing) {
    if (!midi_test::Server::controllable()) GTEST_SKIP() << "run under scripts/with-midi";
    ASSERT_TRUE(keys.ok() && synth.ok());
    for (const bool withEngine : {false, true}) {
        SCOPED_TRACE(withEngine ? "with the engine it started" : "without an engine");
        if (withEngine) {
            UserDefaults defaults(QStringLiteral("app.ravelmint.Ravelmint"));
            const std::string routes = "[" + std::to_string(JackMidiClient::idOf(keys.outName())) +
                                       ",{\"destination\":" + std::to_string(JackMidiClient::idOf(synth.inName())) + "}]";
            // The MIDI mappings' "midiForwardingRoutes", as the MIDI tab stores a route switched on.
            defaults.set(QStringLiteral("midiForwardingRoutes"), QByteArray::fromStdString(routes));
            defaults.flush();
        }
        const std::uintmax_t logStart = midi_test::Server::logSize();
        QProcess application;
        start(application);
        // Its control input listens to the controller once its MIDI runs, and the engine's
        // forwarding too once the engine runs.
        ASSERT_TRUE(Fixtures::waitFor([&] { return connected(keys.outName(), "Ravelmint controls:Controls"); }, 60,
                                      std::chrono::milliseconds(100)));
        if (withEngine) {
            ASSERT_TRUE(Fixtures::waitFor([&] { return connected(keys.outName(), "Ravelmint forwarding:Controllers"); }, 60,
                                          std::chrono::milliseconds(100)));
        }
        const std::vector<pid_t> engines = enginesUnder(home.path());
        EXPECT_EQ(engines.size(), withEngine ? 1u : 0u);

        application.terminate();
        ASSERT_TRUE(application.waitForFinished(30000));
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(application.exitCode(), 0);
        // The engine takes the quit and ends by itself.
        EXPECT_TRUE(Fixtures::waitFor([&] { return enginesUnder(home.path()).empty(); }, 10));

        EXPECT_TRUE(midi_test::Server::answers());
        expectNoDroppedClient(logStart);
        const std::string log = midi_test::Server::logAfter(logStart);
        // Connections that exist are not asked for again (the server logs each such request).
        EXPECT_EQ(log.find("already connected"), std::string::npos) << log;
    }
}

// A signal that would end the window while a set plays is a request to end, not a question: the
// application ends in order (status 0) without asking, and nothing of it or of its engine is left
// on the server, which drops no client. So for the termination signals, for SIGQUIT (a terminal's
// Ctrl+\ key) and a stray SIGUSR1, for a window whose launcher left the termination signals
// blocked, and with its engine stopped (SIGSTOP) before the quit, which answers nothing and would
// otherwise keep its clients on the server for good, stalling every other client of a server that
// waits for each: the quit ends it. A signal the program was started ignoring (`nohup` ignores
// SIGHUP, a shell SIGINT for a script's background jobs) leaves the set playing, until a signal it
// takes ends it. The engine takes SIGHUP (which the system sends it, with SIGCONT, when the window
// has gone while the engine was stopped), SIGUSR1 and the other signals that would end it as it
// takes SIGTERM: its JACK clients closed before it ends.
TEST_F(ProgramOnJack, ATerminationSignalWhileASetPlaysEndsItInOrderUnlessItWasStartedIgnoringIt) {
    if (!midi_test::Server::controllable()) GTEST_SKIP() << "run under scripts/with-midi";
    ASSERT_TRUE(keys.ok() && synth.ok());
    enum class To { window, engine };
    struct Case {
        const char* name;
        int signal;
        To to;
        Launcher launcher;
        bool engineStopped;
    };
    const Case cases[] = {
        {"SIGTERM while the set plays", SIGTERM, To::window, Launcher::plain, false},
        {"SIGTERM with the engine stopped", SIGTERM, To::window, Launcher::plain, true},
        {"SIGHUP while the set plays", SIGHUP, To::window, Launcher::plain, false},
        {"SIGQUIT (Ctrl+\\) while the set plays", SIGQUIT, To::window, Launcher::plain, false},
        {"SIGUSR1 while the set plays", SIGUSR1, To::window, Launcher::plain, false},
        {"SIGTERM, started with it blocked", SIGTERM, To::window, Launcher::blocking, false},
        {"SIGHUP, started with it ignored (nohup)", SIGHUP, To::window, Launcher::ignoring, false},
        {"SIGHUP to the engine", SIGHUP, To::engine, Launcher::plain, false},
        {"SIGUSR1 to the engine", SIGUSR1, To::engine, Launcher::plain, false},
        {"SIGPIPE to the engine", SIGPIPE, To::engine, Launcher::plain, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePlayingSet();
        const std::uintmax_t logStart = midi_test::Server::logSize();
        QProcess application;
        start(application, c.launcher, c.signal);
        ASSERT_TRUE(Fixtures::waitFor([&] { return enginesUnder(home.path()).size() == 1; }, 60, std::chrono::milliseconds(50)));
        const pid_t engine = enginesUnder(home.path()).front();
        const HeldEngine held(engine);
        ASSERT_TRUE(held);
        ASSERT_TRUE(Fixtures::waitFor([] { return soundingBar() > 1; }, 60, std::chrono::milliseconds(50))) << "the set sounds";
        if (c.engineStopped) {
            ASSERT_EQ(::kill(engine, SIGSTOP), 0);
            ASSERT_TRUE(Fixtures::waitFor([&] { return stateOf(engine) == 'T'; }, 10));
        }

        const pid_t window = pid_t(application.processId());
        const double barAtTheSignal = soundingBar();
        ASSERT_EQ(::kill(c.to == To::window ? window : engine, c.signal), 0);
        if (c.to == To::engine) {
            EXPECT_TRUE(held->waitGone(10)) << "the engine ended";
            // A new client has the server notify every other: one that went without its close
            // is found then.
            EXPECT_TRUE(midi_test::Server::answers());
            expectNoDroppedClient(logStart);
        }
        if (c.launcher == Launcher::ignoring) {
            // The set plays on: the application records it a bar further on.
            EXPECT_TRUE(Fixtures::waitFor([&] { return soundingBar() >= barAtTheSignal + 1 || Processes::isGone(window); }, 60,
                                          std::chrono::milliseconds(50)));
            EXPECT_FALSE(Processes::isGone(window)) << "the signal ended it";
            EXPECT_FALSE(held->isGone()) << "the signal ended its engine";
            // The engine was launched with the default dispositions, and takes the signal as ever.
            EXPECT_TRUE(Fixtures::catches(engine, c.signal));
        }
        if (c.to == To::engine || c.launcher == Launcher::ignoring) application.terminate();

        ASSERT_TRUE(application.waitForFinished(30000)) << "ended without asking";
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(application.exitCode(), 0);
        EXPECT_TRUE(held->waitGone(10)) << "no engine left";
        EXPECT_TRUE(Fixtures::waitFor([&] { return enginesUnder(home.path()).empty(); }, 10)) << "no engine left";

        // A server that waits for a client that no longer runs its cycles answers nothing for
        // seconds, until it drops that client; a client opens in milliseconds on one that
        // answers, and in a few seconds beside a busy machine's load.
        const auto opening = std::chrono::steady_clock::now();
        EXPECT_TRUE(midi_test::Server::answers());
        EXPECT_LT(Fixtures::secondsSince(opening), 10.0) << "the next client opened at once";
        EXPECT_EQ(ravelmintPorts(), std::vector<std::string>{});
        expectNoDroppedClient(logStart);
    }
}

// What the window and its engine write goes to a reader that goes away (the engine shares the
// window's standard error): their writes that find it gone fail, and nothing ends: the set
// plays on, with the window and its engine there, until a quit ends both in order. So for a
// reader that is gone from the start (`Ravelmint 2>&1 | true`), one that takes the first line
// and goes (`| head -n 1`), the set starting after, and one that goes while the set plays,
// before a later launch hands a set over, which the window asks about in a dialog of its own.
TEST_F(ProgramOnJack, AReaderOfItsOutputThatGoesAwayStopsNothing) {
    if (!midi_test::Server::controllable()) GTEST_SKIP() << "run under scripts/with-midi";
    enum class Gone { fromTheStart, afterTheFirstLine, whileTheSetPlays };
    struct Case {
        const char* name;
        Gone gone;
    };
    const Case cases[] = {
        {"gone from the start", Gone::fromTheStart},
        {"gone after the first line", Gone::afterTheFirstLine},
        {"gone while the set plays", Gone::whileTheSetPlays},
    };
    const std::filesystem::path other = home.path() / "Other.rvm";
    Files::writeAtomically(other, SetFile{}.encoded());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePlayingSet();
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        struct Reader {
            int end;
            ~Reader() { close(); }
            void close() {
                if (end >= 0) ::close(end);
                end = -1;
            }
        } reader{ends[0]};
        if (c.gone == Gone::fromTheStart) reader.close();
        QProcess application;
        start(application, Launcher::plain, 0, {}, {}, {}, ends[1]);
        ::close(ends[1]);
        const pid_t window = pid_t(application.processId());
        if (c.gone == Gone::afterTheFirstLine) {
            ASSERT_TRUE(Fixtures::waitFor(
                [&] {
                    pollfd ready{reader.end, POLLIN, 0};
                    char byte = 0;
                    while (::poll(&ready, 1, 0) > 0 && ::read(reader.end, &byte, 1) == 1 && byte != '\n') {
                    }
                    return byte == '\n';
                },
                60))
                << "a first line";
            reader.close();
        }
        ASSERT_TRUE(Fixtures::waitFor([&] { return enginesUnder(home.path()).size() == 1 || Processes::isGone(window); }, 60,
                                      std::chrono::milliseconds(50)));
        ASSERT_FALSE(Processes::isGone(window)) << "the window ended before its engine started";
        const pid_t engine = enginesUnder(home.path()).front();
        const HeldEngine held(engine);
        ASSERT_TRUE(held);
        ASSERT_TRUE(Fixtures::waitFor([&] { return soundingBar() > 1 || Processes::isGone(window); }, 60, std::chrono::milliseconds(50)))
            << "the set sounds";
        if (c.gone == Gone::whileTheSetPlays) {
            reader.close();
            QProcess later;
            start(later, Launcher::plain, 0, {}, {QString::fromStdString(other.string())});
            ASSERT_TRUE(later.waitForFinished(30000));
            EXPECT_EQ(later.exitCode(), 0) << "handed over";
        }

        // A few bars on, it still plays.
        const double bar = soundingBar();
        EXPECT_TRUE(Fixtures::waitFor([&] { return soundingBar() >= bar + 4 || Processes::isGone(window) || held->isGone(); }, 60,
                                      std::chrono::milliseconds(50)));
        EXPECT_GE(soundingBar(), bar + 4) << "the set played on";
        EXPECT_FALSE(Processes::isGone(window)) << "the window stays";
        EXPECT_FALSE(held->isGone()) << "the engine stays";

        application.terminate();
        ASSERT_TRUE(application.waitForFinished(30000));
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(application.exitCode(), 0);
        EXPECT_TRUE(held->waitGone(10)) << "no engine left";
    }
}

// A quit during a mix export is taken at once, whatever plays: SIGTERM, SIGHUP or Ctrl+Q 
// (which the export's sheet takes for the window it blocks) stops the export, its temporary
// file goes, and the window ends in order. The export is started as a user starts it (the
// window's keys on a private X server) and the quit comes once its temporary file is there.
TEST_F(ProgramOnJack, AQuitDuringAnExportEndsTheWindowAndLeavesNoTemporaryFile) {
    if (!midi_test::Server::controllable()) GTEST_SKIP() << "run under scripts/with-midi";
    const std::filesystem::path set = writeLongSet(240);
    const std::filesystem::path out = home.path() / "out";
    struct Case {
        const char* name;
        int signal;  // 0: Ctrl+Q
    };
    for (const Case c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"Ctrl+Q", 0}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(out);
        PrivateX x;
        ASSERT_FALSE(x.display.isEmpty()) << "Xvfb started";
        QProcess application;
        start(application, Launcher::plain, 0, x.display, {QString::fromStdString(set.string())});
        const pid_t window = pid_t(application.processId());
        ASSERT_TRUE(beginExport(x, window, out / "mix.wav"));

        if (c.signal != 0) ASSERT_EQ(::kill(window, c.signal), 0);
        else x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        ASSERT_TRUE(application.waitForFinished(30000)) << "the quit was taken";
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(application.exitCode(), 0);
        EXPECT_EQ(namesIn(out), std::vector<std::string>{}) << "no temporary file, no mix";
        EXPECT_TRUE(std::filesystem::is_empty(ExportsUnderWay::notesFolder())) << "no export noted as under way";
    }
}

// The X server going away while a set plays ends the window (Qt ends the process with status 1
// then), but not before its JACK clients are closed: the server drops none. The engine plays
// on, as it does whenever the window goes without quitting, and ends in order when asked.
TEST_F(ProgramOnJack, TheXServerGoingAwayEndsTheWindowWithItsJackClientsClosed) {
    if (!midi_test::Server::controllable()) GTEST_SKIP() << "run under scripts/with-midi";
    ASSERT_TRUE(keys.ok() && synth.ok());
    writePlayingSet();
    const std::uintmax_t logStart = midi_test::Server::logSize();
    PrivateX x;
    ASSERT_FALSE(x.display.isEmpty()) << "Xvfb started";
    QProcess application;
    start(application, Launcher::plain, 0, x.display);
    ASSERT_TRUE(Fixtures::waitFor([&] { return enginesUnder(home.path()).size() == 1; }, 60, std::chrono::milliseconds(50)));
    const pid_t engine = enginesUnder(home.path()).front();
    const HeldEngine held(engine);
    ASSERT_TRUE(held);
    ASSERT_TRUE(Fixtures::waitFor([] { return soundingBar() > 1; }, 60, std::chrono::milliseconds(50))) << "the set sounds";
    ASSERT_TRUE(connected(keys.outName(), "Ravelmint controls:Controls")) << "the window's MIDI runs";

    x.end();
    ASSERT_TRUE(application.waitForFinished(30000));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(held->isGone()) << "the engine plays on";
    EXPECT_TRUE(midi_test::Server::answers());
    expectNoDroppedClient(logStart);

    EXPECT_TRUE(held->end(EngineLink::endGraceSeconds));
    EXPECT_TRUE(midi_test::Server::answers());
    EXPECT_EQ(ravelmintPorts(), std::vector<std::string>{});
    expectNoDroppedClient(logStart);
}

// A logout through the desktop's session manager ends the window in order and never holds the
// logout for an answer: during an export the window lets the logout go on at once, and ends at
// the Die (the export stopped, its temporary file gone); while a set plays it asks, and a
// question nobody answers is cancelled after its time, and the logout with it (the set plays on);
// a logout that lets nothing be asked ends it at the Die without a question.
TEST_F(ProgramOnJack, ALogoutEndsTheWindowInOrderAndNeverHoldsTheSessionForAnAnswer) {
    if (!midi_test::Server::controllable()) GTEST_SKIP() << "run under scripts/with-midi";
    const std::filesystem::path longSet = writeLongSet(240);
    const std::filesystem::path out = home.path() / "out";
    struct Case {
        const char* name;
        bool exporting;  // else a set plays
        int interactStyle;
    };
    const Case cases[] = {
        {"during an export", true, SmInteractStyleAny},
        {"while a set plays, nobody answering", false, SmInteractStyleAny},
        {"while a set plays, asking not allowed", false, SmInteractStyleNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(out);
        if (!c.exporting) writePlayingSet();
        PrivateX x;
        ASSERT_FALSE(x.display.isEmpty()) << "Xvfb started";
        TestSessionManager session;
        ASSERT_FALSE(session.address().empty()) << "the session manager listens";
        QProcess application;
        start(application, Launcher::plain, 0, x.display,
              c.exporting ? QStringList{QString::fromStdString(longSet.string())} : QStringList{}, session.address());
        const pid_t window = pid_t(application.processId());
        const auto pumping = [&](auto condition) {
            return [&session, condition] {
                session.pump();
                return condition();
            };
        };
        ASSERT_TRUE(Fixtures::waitFor(pumping([&] { return session.registered && session.saveDones == 1; }), 60,
                                      std::chrono::milliseconds(10)))
            << "the window joined the session";
        if (c.exporting) {
            ASSERT_TRUE(beginExport(x, window, out / "mix.wav"));
        } else {
            ASSERT_TRUE(Fixtures::waitFor([] { return soundingBar() > 1; }, 60, std::chrono::milliseconds(50))) << "the set sounds";
        }

        session.logOut(c.interactStyle);
        if (c.interactStyle == SmInteractStyleAny) {
            ASSERT_TRUE(Fixtures::waitFor(pumping([&] { return session.interactRequested.has_value(); }), 30,
                                          std::chrono::milliseconds(10)));
            session.interact();
            const auto asked = std::chrono::steady_clock::now();
            ASSERT_TRUE(Fixtures::waitFor(pumping([&] { return session.interactDone.has_value(); }),
                                          AppDelegate::sessionAnswerSeconds + 30, std::chrono::milliseconds(10)))
                << "the window said when it was done";
            EXPECT_EQ(*session.interactDone, !c.exporting) << "a question nobody answers cancels the logout";
            if (!c.exporting) {
                EXPECT_GE(Fixtures::secondsSince(asked), AppDelegate::sessionAnswerSeconds - 1) << "it asked first";
            }
        }
        ASSERT_TRUE(Fixtures::waitFor(pumping([&] { return session.saveDones == 2; }), 30, std::chrono::milliseconds(10)));
        if (session.interactDone.value_or(false)) {
            session.cancelShutdown();
            const double bar = soundingBar();
            EXPECT_TRUE(Fixtures::waitFor(pumping([&] { return soundingBar() >= bar + 1; }), 30, std::chrono::milliseconds(50)))
                << "the set plays on";
            application.terminate();
        } else {
            session.die();
        }
        ASSERT_TRUE(Fixtures::waitFor(pumping([&] { return application.state() == QProcess::NotRunning || application.waitForFinished(10); }),
                                      30, std::chrono::milliseconds(10)))
            << "the window ended";
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(application.exitCode(), 0);
        EXPECT_EQ(namesIn(out), std::vector<std::string>{}) << "no temporary file, no mix";
        EXPECT_TRUE(Fixtures::waitFor([&] { return enginesUnder(home.path()).empty(); }, 10)) << "no engine left";
    }
}

#endif
