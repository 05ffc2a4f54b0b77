// The application program beside a JACK server that waits for every client in each cycle
// (scripts/with-midi runs one with --sync), with a controller and a synthesizer of the test's
// own on it: a quit closes every JACK client that the application and the engine it started
// opened, so it costs the server nothing. A client that goes without its close stalls such a
// server (seconds for each without real-time scheduling): the server finds its socket gone
// when it notifies it, and drops it, which its log says. How fast the server answers, or its
// complaints of waits that timed out, tell nothing here: a busy machine makes those with every
// client closed in order.
#include "app/document/PlaybackRecovery.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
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

struct ProgramOnJack : ::testing::Test {
    Fixtures::TempHome home;
    midi_test::JackPeer keys{"test-keys-" + std::to_string(::getpid()), midi_test::JackPeer::outputOnly};
    midi_test::JackPeer synth{"test-synth-" + std::to_string(::getpid()), midi_test::JackPeer::inputOnly};

    // Starts the program; with `ignored` set to be ignored from its start, as `nohup` starts a
    // program with SIGHUP (0: none).
    static void start(QProcess& process, int ignored = 0) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The phone remote keeps its link in the desktop's keyring: not the developer's.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (ignored != 0) process.setChildProcessModifier([ignored] { ::signal(ignored, SIG_IGN); });
        process.start(QStringLiteral(RAVELMINT_APP_PATH), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // A set of one minute of kicks at 120 BPM, and a playback record that names it as playing a
    // moment ago: the application resumes it at launch, so the engine it launches plays without
    // a click.
    void writePlayingSet() const {
        const auto audio = Fixtures::kickPattern(120, 30, 44100, 2, 0.2);
        const auto track = FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, home.path(), "kicks.wav").string());
        SetFile set;
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = track;
        set.entries.push_back(entry);
        const std::filesystem::path path = home.path() / "Gig.rvm";
        Files::writeAtomically(path, set.encoded());
        SetDocument::recoveryFile().write(PlaybackRecovery{FileUrl::fromPath(path.string()), 0, 120, SetDocument::systemWallNow() - 1, 0});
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

// A termination signal while a set plays is a request to end, not a question: the application
// ends in order (status 0) without asking, and nothing of it or of its engine is left on the
// server, which drops no client. So also with its engine stopped (SIGSTOP) before the quit,
// which answers nothing and would otherwise keep its clients on the server for good, stalling
// every other client of a server that waits for each: the quit ends it. A signal the program
// was started ignoring (`nohup` ignores SIGHUP, a shell SIGINT for a script's background jobs)
// leaves the set playing, until a signal it takes ends it. The engine takes SIGHUP (which the
// system sends it, with SIGCONT, when the window has gone while the engine was stopped) as it
// takes SIGTERM: its JACK clients closed before it ends.
TEST_F(ProgramOnJack, ATerminationSignalWhileASetPlaysEndsItInOrderUnlessItWasStartedIgnoringIt) {
    if (!midi_test::Server::controllable()) GTEST_SKIP() << "run under scripts/with-midi";
    ASSERT_TRUE(keys.ok() && synth.ok());
    enum class To { window, engine };
    struct Case {
        const char* name;
        int signal;
        To to;
        bool ignoredFromTheStart;
        bool engineStopped;
    };
    const Case cases[] = {
        {"SIGTERM while the set plays", SIGTERM, To::window, false, false},
        {"SIGTERM with the engine stopped", SIGTERM, To::window, false, true},
        {"SIGHUP while the set plays", SIGHUP, To::window, false, false},
        {"SIGHUP, started with it ignored (nohup)", SIGHUP, To::window, true, false},
        {"SIGHUP to the engine", SIGHUP, To::engine, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePlayingSet();
        const std::uintmax_t logStart = midi_test::Server::logSize();
        QProcess application;
        start(application, c.ignoredFromTheStart ? c.signal : 0);
        ASSERT_TRUE(Fixtures::waitFor([&] { return enginesUnder(home.path()).size() == 1; }, 60, std::chrono::milliseconds(50)));
        const pid_t engine = enginesUnder(home.path()).front();
        // Held, so that one this case leaves behind (on a failure) is ended with it.
        const std::shared_ptr<Processes::Process> held = Processes::confirm(engine, [&] { return stateOf(engine) != 0; });
        ASSERT_NE(held, nullptr);
        const struct Ended {
            const Processes::Process& engine;
            ~Ended() {
                if (!engine.isGone()) engine.end(1);
            }
        } ended{*held};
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
        if (c.ignoredFromTheStart) {
            // The set plays on: the application records it a bar further on.
            EXPECT_TRUE(Fixtures::waitFor([&] { return soundingBar() >= barAtTheSignal + 1 || Processes::isGone(window); }, 60,
                                          std::chrono::milliseconds(50)));
            EXPECT_FALSE(Processes::isGone(window)) << "the signal ended it";
            EXPECT_FALSE(held->isGone()) << "the signal ended its engine";
            // The engine was launched with the default dispositions, and takes the signal as ever.
            EXPECT_TRUE(Fixtures::catches(engine, c.signal));
        }
        if (c.to == To::engine || c.ignoredFromTheStart) application.terminate();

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

#endif
