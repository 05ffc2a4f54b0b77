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

#include "platform/ProcessMemory.h"
#include "platform/RealtimeScheduling.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

// RavelmintEngine: the headless audio engine. It takes exactly three arguments, the engine,
// feed and tap socket paths, serves the application on them and ends through its request
// server (quit request or idle exit) with status 0, removing its three socket files unless
// a newer engine has taken them over. Start-up failures end it at once with status 1 and one
// line on standard error.
namespace {

// Everything the engine keeps lives as long as the process; the exit hook leaves without
// running any destructor, so no audio or MIDI thread can race the process's teardown.
struct Globals {
    AppConfig config;
    std::shared_ptr<SourceCache> sources;
    std::shared_ptr<MIDIClockSender> clock;
    std::shared_ptr<MIDIForwarder> forwarder;
    std::optional<std::string> midiError;
    std::shared_ptr<OutputTap> tap;
    std::shared_ptr<PlaybackEngine> engine;
    std::unique_ptr<EngineServer> server;
    std::unique_ptr<TapServer> tapServer;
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

void exitEngine() {
    // The server has already reset the engine, which stopped and dropped the players, before
    // it calls this; leave without destructors so nothing races the remaining threads.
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

    try {
        g.clock = std::make_shared<MIDIClockSender>(g.config.sync);
        g.forwarder = std::make_shared<MIDIForwarder>();
    } catch (const std::exception& error) {
        g.clock.reset();
        g.forwarder.reset();
        g.midiError = error.what();
    }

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
    g.engine = std::make_shared<PlaybackEngine>(std::move(build), std::move(makePlayer), g.clock, g.forwarder,
                                                std::move(pulses), g.midiError);

    try {
        g.server = std::make_unique<EngineServer>(socketPath, feedSocketPath, g.engine, g.config.engine, exitEngine);
        g.tapServer = std::make_unique<TapServer>(tapSocketPath, g.tap, g.config.engine);
    } catch (const std::exception& error) {
        fail(error.what());
    }

    for (const std::string& path : {socketPath, feedSocketPath, tapSocketPath}) g.socketFiles.emplace_back(path);

    g.server->start();
    g.tapServer->start();

    // The main thread does no engine work: it only runs what other threads hand to it.
    for (;;) {
        MainThread::runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
