#include "config/AppConfig.h"
#include "config/FileUrl.h"
#include "config/MainThread.h"
#include "engine/EngineBuild.h"
#include "service/EngineServer.h"
#include "engine/MIDIClockSender.h"
#include "engine/MIDIForwarder.h"
#include "engine/OutputTap.h"
#include "service/PlaybackEngine.h"
#include "engine/SetPlayer.h"
#include "engine/SourceCache.h"
#include "engine/SyncPulseOutput.h"
#include "engine/TapServer.h"
#include "feed/SocketFile.h"

#include "platform/Decimal.h"
#include "platform/EndingSignals.h"
#include "platform/ProcessMemory.h"
#include "platform/RealtimeScheduling.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <pthread.h>
#include <unistd.h>

// RavelmintEngine: the headless audio engine. It takes exactly three arguments, the engine,
// feed and tap socket paths, serves the application on them and ends through its request
// server (quit request or idle exit), or on any signal whose default action would end it from
// outside (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE and the like), with status 0,
// closing its JACK clients and removing its three socket files unless a newer engine has taken
// them over. Its own writes to a reader that has gone (a closed standard error, a client's
// socket) fail with EPIPE and end nothing. Start-up failures end it at once with status 1 and
// one line on standard error.
namespace {

// How long the end waits for the MIDI clients to close (and for a client still opening):
// far beyond the milliseconds that takes on a JACK server that answers, or without one, even
// on a busy machine. Only a server that does not answer holds them longer, for ever perhaps,
// and a thread waiting for such a server holds none of JACK's locks, so the process may end
// beside it. The engine link's grace (EngineLink::endGraceSeconds) is longer.
constexpr double midiEndSeconds = 2;

// The end was asked for: by a termination signal or by the server's exit hook. The main thread
// acts on it; a signal handler may only set it.
std::atomic<bool> endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void requestEnd(int) { endRequested.store(true); }

// The MIDI clock sender and forwarder, made on a thread of their own once the servers run: a
// JACK server that does not answer holds every call into it, possibly for ever, and playback
// must not wait for it. They are handed to the engine once made, and at the end taken back
// and destroyed on that thread, which closes their JACK clients. A process that ended while
// one of its threads was inside libjack could leave JACK's per-user database (in /dev/shm)
// locked, and every later JACK client of the user waiting for ever.
class MIDIOutputs {
public:
    MIDIOutputs(const AppConfig::Sync& config, EngineServer& server) {
        std::thread([this, config, &server] { run(config, server); }).detach();
    }

    // Has the clients closed, waiting at most `seconds`; true when they are.
    bool end(double seconds) {
        std::unique_lock lock(mutex_);
        ending_ = true;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return closed_; });
    }

private:
    void run(const AppConfig::Sync& config, EngineServer& server) {
        pthread_setname_np(pthread_self(), "Ravelmint JACK");
        std::shared_ptr<MIDIClockSender> clock;
        std::shared_ptr<MIDIForwarder> forwarder;
        std::optional<std::string> error;
        try {
            clock = std::make_shared<MIDIClockSender>(config);
            forwarder = std::make_shared<MIDIForwarder>();
        } catch (const std::exception& failure) {
            clock.reset();
            forwarder.reset();
            error = failure.what();
        }
        bool attached = false;
        {
            std::unique_lock lock(mutex_);
            if (!ending_) {
                server.withEngine([&](PlaybackEngine& engine) { engine.attachMIDI(clock, forwarder, error); });
                attached = true;
                changed_.wait(lock, [this] { return ending_; });
            }
        }
        if (attached) server.withEngine([](PlaybackEngine& engine) { engine.detachMIDI(); });
        // Not under the lock: a client held by a server that does not answer must not hold the end.
        clock.reset();
        forwarder.reset();
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ending_ = false;
    bool closed_ = false;
};

// Everything the engine keeps lives as long as the process; the end closes the MIDI clients
// and leaves without running any other destructor, so no audio or tap thread can race the
// process's teardown.
struct Globals {
    AppConfig config;
    std::shared_ptr<SourceCache> sources;
    std::shared_ptr<OutputTap> tap;
    std::shared_ptr<PlaybackEngine> engine;
    std::unique_ptr<EngineServer> server;
    std::unique_ptr<TapServer> tapServer;
    std::unique_ptr<MIDIOutputs> midi;
    std::vector<SocketFile> socketFiles;
};

Globals* globals = nullptr;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "RavelmintEngine: %s\n", what.c_str());
    std::fflush(stderr);
    _exit(1);
}

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer)) fail("cannot name the engine's own executable");
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Main thread: the server stops (on a quit or when idle it has already: players stopped and
// dropped, the client let go), the MIDI clients close, and the process leaves.
[[noreturn]] void endEngine() {
    globals->server->stop();
    if (!globals->midi->end(midiEndSeconds))
        std::fprintf(stderr, "RavelmintEngine: the JACK server did not answer within %s s; ending without closing the MIDI clients\n",
                     Decimal::shortest(midiEndSeconds).c_str());
    for (const SocketFile& file : globals->socketFiles) file.remove();
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: RavelmintEngine <engine socket> <feed socket> <tap socket>\n");
        return 2;
    }
    const std::string socketPath = argv[1];
    const std::string feedSocketPath = argv[2];
    const std::string tapSocketPath = argv[3];

    // A signal that would end the engine only asks for the end, which the main thread then
    // makes in order, before any thread starts (each inherits the mask that lets them in).
    // SIGHUP is one too: the engine leads a process group of its own, so no terminal's hang-up
    // reaches it, but the system sends it (with SIGCONT) when the window has gone while the
    // engine is stopped, and a user may send it, or SIGUSR1, SIGQUIT, by hand.
    EndingSignals::take(&requestEnd);

    // The threads that feed the sound server ask for real-time scheduling as they start, and
    // the memory they touch stays in; RAVELMINT_NO_REALTIME makes them take the fallback.
    RealtimeScheduling::enable(!RealtimeScheduling::disabledByEnvironment(), "RavelmintEngine");
    RealtimeScheduling::lockAllMemory();
    // Decoded files come and go all set long; each must give its memory back when dropped.
    ProcessMemory::mapLargeBlocksApart();

    globals = new Globals{};
    Globals& g = *globals;
    g.config = AppConfig::current();

    g.sources = std::make_shared<SourceCache>(g.config.playback.cachedSources, g.config.playback.sampleRate);

    g.tap = std::make_shared<OutputTap>(
        static_cast<std::int64_t>(g.config.engine.tapBufferSeconds * g.config.playback.sampleRate));

    std::string build;
    try {
        build = EngineBuild::identity(FileUrl::fromPath(executablePath()));
    } catch (const std::exception& error) {
        fail(error.what());
    }

    auto pulses = std::make_shared<SyncPulseOutput>();

    const AppConfig::Playback playback = g.config.playback;
    PlaybackEngine::PlayerFactory makePlayer = [playback](const SetPlayer* following) {
        // Only the main player feeds the tap; a monitor never writes into it.
        std::shared_ptr<OutputTap> tap = following ? nullptr : globals->tap;
        return std::make_shared<SetPlayer>(playback, globals->sources, false, following, std::move(tap));
    };
    // MIDI comes once the engine serves (below). The cache keeps only what the players' sets
    // need.
    g.engine = std::make_shared<PlaybackEngine>(std::move(build), std::move(makePlayer), nullptr, nullptr,
                                                std::move(pulses), std::nullopt, g.sources);

    try {
        g.server = std::make_unique<EngineServer>(socketPath, feedSocketPath, g.engine, g.config.engine,
                                                  [] { endRequested.store(true); });
        g.tapServer = std::make_unique<TapServer>(tapSocketPath, g.tap, g.config.engine);
    } catch (const std::exception& error) {
        fail(error.what());
    }

    for (const std::string& path : {socketPath, feedSocketPath, tapSocketPath}) g.socketFiles.emplace_back(path);

    g.server->start();
    g.tapServer->start();
    g.midi = std::make_unique<MIDIOutputs>(g.config.sync, *g.server);

    // The main thread does no engine work: it only runs what other threads hand to it, and
    // makes the end once it is asked for.
    for (;;) {
        MainThread::runPending();
        if (endRequested.load()) endEngine();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
