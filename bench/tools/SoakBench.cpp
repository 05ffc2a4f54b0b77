// soak-bench: a long set played by the real engine program, as a user would leave it running.
//
//     scripts/with-audio --realtime build/bench/soak-bench [--minutes M] [--replay-minutes R] [--tracks N]
//
// Synthesizes N tracks (default 20, more than the source cache holds) joined by 8-bar
// transitions, plays the set from its start for M minutes (default 20) into `ravelmint_main`,
// then loads it again and plays it from the start for R more minutes (default 2), recording
// the sink's monitor throughout. Prints one JSON line: the dropouts (runs of 2 ms or more of
// exact silence inside the set, other than the wait a seek announces: from the request until
// the engine sounds again) with the second of the recording at which each ends, and the
// engine's resident memory sampled every 10 s once the source cache is full (from the
// seventh track on): first, last, lowest and highest. Targets: no dropout; memory flat within
// 50 MB.
#include "config/AppConfig.h"
#include "service/EngineClient.h"
#include "set/SetLayout.h"

#include "fixtures/Fixtures.h"
#include "SilenceWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr double rate = 44100;
constexpr double setBPM = 126;
constexpr int trackBars = 48;
constexpr int playedBars = 40;
constexpr int overlapBars = 8;

PlacedEntry entry(const std::filesystem::path& file, double bpm, std::int64_t startBar, bool first) {
    PlacedEntry e;
    e.id = Uuid::random();
    e.file = FileUrl::fromPath(file.string());
    e.startBar = startBar;
    e.cueInBar = 0;
    e.cueOutBar = playedBars;
    e.overlapBars = first ? 0 : overlapBars;
    e.fadeInBars = first ? 0 : 4;
    e.bassSwapBar = first ? std::nullopt : std::optional<std::int64_t>(overlapBars / 2);
    e.barCount = trackBars;
    e.grid = BeatGrid{bpm, 0, 0, 1};
    return e;
}

double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    return 0;
}

EngineReply ask(EngineClient& client, EngineRequest request) { return client.request(request, 10); }

template <typename Command>
EngineRequest player(const Uuid& id, Command command) {
    return {EngineRequest::Player{id, PlayerCommand{std::move(command)}}};
}

bool sounding(EngineClient& client) {
    const EngineReply reply = ask(client, {EngineRequest::Hello{}});
    const std::optional<EngineState> state = client.state();
    return state && state->main && state->main->isSounding;
}

void waitUntilSounding(EngineClient& client) {
    for (int i = 0; i < 600 && !sounding(client); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 20, replayMinutes = 2;
    int tracks = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--minutes") minutes = std::atof(argv[i + 1]);
        else if (option == "--replay-minutes") replayMinutes = std::atof(argv[i + 1]);
        else if (option == "--tracks") tracks = std::atoi(argv[i + 1]);
    }
    if (tracks < 2) tracks = 2;

    Fixtures::TempDir folder;
    Fixtures::TempHome home;
    std::vector<PlacedEntry> entries;
    for (int t = 0; t < tracks; ++t) {
        const double bpm = 120 + (t * 7) % 11;  // 120 to 130
        const double seconds = trackBars * 240.0 / bpm;
        Fixtures::Audio audio = Fixtures::kickPattern(bpm, trackBars);
        audio = Fixtures::mix(audio, Fixtures::chord({220.0 + 10 * t, 277.0 + 10 * t, 330.0 + 10 * t}, seconds), 0.3f);
        for (auto& channel : audio.channels) channel.resize(static_cast<std::size_t>(audio.frames()));
        const auto file = Fixtures::write(audio, Fixtures::Format::wav, folder.path(), "track" + std::to_string(t));
        entries.push_back(entry(file, bpm, static_cast<std::int64_t>(t) * (playedBars - overlapBars), t == 0));
    }
    const SetLayout layout{setBPM, entries};
    const double barSeconds = 240 / setBPM;

    const std::string sockets[] = {(folder.path() / "engine.sock").string(), (folder.path() / "feed.sock").string(),
                                   (folder.path() / "tap.sock").string()};
    std::string program = RAVELMINT_ENGINE_PATH;
    char* arguments[] = {program.data(), const_cast<char*>(sockets[0].c_str()), const_cast<char*>(sockets[1].c_str()),
                         const_cast<char*>(sockets[2].c_str()), nullptr};
    pid_t engine = -1;
    if (posix_spawn(&engine, program.c_str(), nullptr, nullptr, arguments, environ) != 0) {
        std::fprintf(stderr, "soak-bench: cannot start %s\n", program.c_str());
        return 1;
    }
    SilenceWatch watch("soak-bench");
    std::unique_ptr<EngineClient> connection;
    for (int i = 0; i < 500 && !connection; ++i) {
        try {
            connection = std::make_unique<EngineClient>(sockets[0], nullptr, nullptr);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!connection) {
        std::fprintf(stderr, "soak-bench: the engine did not start\n");
        ::kill(engine, SIGKILL);
        return 1;
    }
    EngineClient& client = *connection;
    ask(client, {EngineRequest::Hello{}});
    const EngineReply created = ask(client, {EngineRequest::CreateMain{FileUrl::fromPath((folder.path() / "set.rvm").string())}});
    const auto* made = std::get_if<EngineReply::Outcome::Created>(&created.outcome.value);
    if (!made) {
        std::fprintf(stderr, "soak-bench: no main player\n");
        ::kill(engine, SIGKILL);
        return 1;
    }
    const Uuid main = made->id;

    struct Excused {
        std::int64_t from, to;
    };
    std::vector<Excused> excused;
    auto playFromStart = [&] {
        const std::int64_t asked = watch.frames();
        ask(client, player(main, PlayerCommand::Load{layout}));
        ask(client, player(main, PlayerCommand::PlayFrom{0}));
        waitUntilSounding(client);
        // The recording lags the request by the sound server's latency: a little margin.
        excused.push_back({asked, watch.frames() + static_cast<std::int64_t>(0.5 * rate)});
    };

    std::vector<double> memory;  // MB, every 10 s once the cache is full
    const double cacheFullSeconds = 6.5 * (playedBars - overlapBars) * barSeconds;
    auto playFor = [&](double seconds, double setSecondsAtStart) {
        const auto begin = std::chrono::steady_clock::now();
        double sampled = -10;
        while (true) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (elapsed >= seconds) break;
            if (setSecondsAtStart + elapsed >= cacheFullSeconds && elapsed - sampled >= 10) {
                memory.push_back(residentMegabytes(engine));
                sampled = elapsed;
            }
            ask(client, {EngineRequest::Hello{}});  // a connected application asks now and then
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    };

    playFromStart();
    playFor(minutes * 60, 0);
    playFromStart();
    playFor(replayMinutes * 60, minutes * 60);

    ask(client, {EngineRequest::Quit{}});
    client.close();
    ::waitpid(engine, nullptr, 0);

    std::vector<double> dropouts;
    for (const SilenceWatch::Gap& gap : watch.gaps()) {
        const bool announced = std::any_of(excused.begin(), excused.end(),
                                           [&](const Excused& e) { return gap.start >= e.from && gap.end <= e.to; });
        if (!announced) dropouts.push_back(static_cast<double>(gap.end) / rate);
    }
    std::string times;
    for (double t : dropouts) times += (times.empty() ? "" : ", ") + std::to_string(t);
    const double first = memory.empty() ? 0 : memory.front();
    const double lowest = memory.empty() ? 0 : *std::min_element(memory.begin(), memory.end());
    const double highest = memory.empty() ? 0 : *std::max_element(memory.begin(), memory.end());
    const double last = memory.empty() ? 0 : memory.back();
    std::printf("{\"tracks\": %d, \"minutes\": %.1f, \"replayMinutes\": %.1f, \"dropouts\": %zu, \"dropoutSeconds\": [%s], "
                "\"residentMB\": {\"first\": %.1f, \"last\": %.1f, \"lowest\": %.1f, \"highest\": %.1f, \"samples\": %zu}}\n",
                tracks, minutes, replayMinutes, dropouts.size(), times.c_str(), first, last, lowest, highest, memory.size());
    return 0;
}
