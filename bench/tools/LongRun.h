#pragma once

// What the long-run bench programs share: a set of synthesized kick tracks and the real engine
// program started on sockets of their own with a client to talk to it (the recording of the
// main sink's monitor is SilenceWatch.h).
#include "config/AppConfig.h"
#include "feed/HostTime.h"
#include "service/EngineClient.h"
#include "set/SetLayout.h"

#include "fixtures/Fixtures.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

// `tracks` synthesized kick-and-chord tracks of `trackBars` bars (120 to 130 BPM) written to
// `folder`, each played for `playedBars` and joined to the next by an `overlapBars` transition,
// as one layout at `bpm`.
inline SetLayout synthesizedSet(const std::filesystem::path& folder, int tracks, double bpm, int trackBars = 48,
                                int playedBars = 40, int overlapBars = 8) {
    std::vector<PlacedEntry> entries;
    for (int t = 0; t < tracks; ++t) {
        const double trackBPM = 120 + (t * 7) % 11;
        const double seconds = trackBars * 240.0 / trackBPM;
        Fixtures::Audio audio = Fixtures::kickPattern(trackBPM, trackBars);
        audio = Fixtures::mix(audio, Fixtures::chord({220.0 + 10 * t, 277.0 + 10 * t, 330.0 + 10 * t}, seconds), 0.3f);
        for (auto& channel : audio.channels) channel.resize(static_cast<std::size_t>(audio.frames()));
        const auto file = Fixtures::write(audio, Fixtures::Format::wav, folder, "track" + std::to_string(t));
        const bool first = t == 0;
        PlacedEntry e;
        e.id = Uuid::random();
        e.file = FileUrl::fromPath(file.string());
        e.startBar = static_cast<std::int64_t>(t) * (playedBars - overlapBars);
        e.cueInBar = 0;
        e.cueOutBar = playedBars;
        e.overlapBars = first ? 0 : overlapBars;
        e.fadeInBars = first ? 0 : 4;
        e.bassSwapBar = first ? std::nullopt : std::optional<std::int64_t>(overlapBars / 2);
        e.barCount = trackBars;
        e.grid = BeatGrid{trackBPM, 0, 0, 1};
        entries.push_back(std::move(e));
    }
    return SetLayout{bpm, entries};
}

// The engine program (`program`, this tree's by default) on three sockets in `folder`, and a
// client connected to it. Ends the program on destruction if it still runs.
class EngineProgram {
public:
    EngineProgram(const std::filesystem::path& folder, const char* name, std::string program = RAVELMINT_ENGINE_PATH)
        : name_(name) {
        const std::string sockets[] = {(folder / "engine.sock").string(), (folder / "feed.sock").string(),
                                       (folder / "tap.sock").string()};
        char* arguments[] = {program.data(), const_cast<char*>(sockets[0].c_str()), const_cast<char*>(sockets[1].c_str()),
                             const_cast<char*>(sockets[2].c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, arguments, environ) != 0) {
            std::fprintf(stderr, "%s: cannot start %s\n", name_, program.c_str());
            std::exit(1);
        }
        for (int i = 0; i < 500 && !client_; ++i) {
            try {
                client_ = std::make_unique<EngineClient>(sockets[0], nullptr, nullptr);
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!client_) fail("the engine did not start");
        ask({EngineRequest::Hello{}});
    }
    ~EngineProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    EngineProgram(const EngineProgram&) = delete;
    EngineProgram& operator=(const EngineProgram&) = delete;

    pid_t pid() const { return pid_; }
    EngineClient& client() { return *client_; }

    EngineReply ask(EngineRequest request) { return client_->request(request, 10); }

    template <typename Command>
    EngineReply tell(const Uuid& player, Command command) {
        return ask({EngineRequest::Player{player, PlayerCommand{std::move(command)}}});
    }

    // A main player for a set file that need not exist; the program ends when none comes.
    Uuid createMain(const std::filesystem::path& setFile) {
        const EngineReply created = ask({EngineRequest::CreateMain{FileUrl::fromPath(setFile.string())}});
        const auto* made = std::get_if<EngineReply::Outcome::Created>(&created.outcome.value);
        if (!made) fail("no main player");
        return made->id;
    }

    bool sounding() {
        ask({EngineRequest::Hello{}});
        const std::optional<EngineState> state = client_->state();
        return state && state->main && state->main->isSounding;
    }

    void waitUntilSounding() {
        for (int i = 0; i < 600 && !sounding(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Asks the engine to quit and waits for it.
    void quit() {
        ask({EngineRequest::Quit{}});
        client_->close();
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    [[noreturn]] void fail(const char* what) {
        std::fprintf(stderr, "%s: %s\n", name_, what);
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        std::exit(1);
    }

private:
    const char* name_;
    pid_t pid_ = -1;
    std::unique_ptr<EngineClient> client_;
};

}  // namespace bench
