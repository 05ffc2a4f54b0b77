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
#include "LongRun.h"
#include "SilenceWatch.h"

#include "platform/Decimal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double rate = 44100;
constexpr double setBPM = 126;
constexpr int trackBars = 48;
constexpr int playedBars = 40;
constexpr int overlapBars = 8;

double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return Decimal::parse(std::string_view(line).substr(6)).value_or(0) / 1024;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The report's numbers are JSON: "." whatever the language the program runs in.
    const Decimal::CLocaleScope numbers;
    double minutes = 20, replayMinutes = 2;
    int tracks = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--minutes") minutes = Decimal::parse(argv[i + 1]).value_or(0);
        else if (option == "--replay-minutes") replayMinutes = Decimal::parse(argv[i + 1]).value_or(0);
        else if (option == "--tracks") tracks = std::atoi(argv[i + 1]);
    }
    if (tracks < 2) tracks = 2;

    Fixtures::TempDir folder;
    Fixtures::TempHome home;
    const SetLayout layout = bench::synthesizedSet(folder.path(), tracks, setBPM, trackBars, playedBars, overlapBars);
    const double barSeconds = 240 / setBPM;

    bench::EngineProgram engine(folder.path(), "soak-bench");
    SilenceWatch watch("soak-bench");
    const Uuid main = engine.createMain(folder.path() / "set.rvm");

    struct Excused {
        std::int64_t from, to;
    };
    std::vector<Excused> excused;
    auto playFromStart = [&] {
        const std::int64_t asked = watch.frames();
        engine.tell(main, PlayerCommand::Load{layout});
        engine.tell(main, PlayerCommand::PlayFrom{0});
        engine.waitUntilSounding();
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
                memory.push_back(residentMegabytes(engine.pid()));
                sampled = elapsed;
            }
            engine.ask({EngineRequest::Hello{}});  // a connected application asks now and then
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    };

    playFromStart();
    playFor(minutes * 60, 0);
    playFromStart();
    playFor(replayMinutes * 60, minutes * 60);

    engine.quit();

    std::vector<double> dropouts;
    for (const SilenceWatch::Gap& gap : watch.gaps()) {
        const bool announced = std::any_of(excused.begin(), excused.end(),
                                           [&](const Excused& e) { return gap.start >= e.from && gap.end <= e.to; });
        if (!announced) dropouts.push_back(static_cast<double>(gap.end) / rate);
    }
    std::string times;
    for (double t : dropouts) times += (times.empty() ? "" : ", ") + Decimal::fixed(t, 6);
    const double first = memory.empty() ? 0 : memory.front();
    const double lowest = memory.empty() ? 0 : *std::min_element(memory.begin(), memory.end());
    const double highest = memory.empty() ? 0 : *std::max_element(memory.begin(), memory.end());
    const double last = memory.empty() ? 0 : memory.back();
    // follows the locale: the C locale, set at the start of main
    std::printf("{\"tracks\": %d, \"minutes\": %.1f, \"replayMinutes\": %.1f, \"dropouts\": %zu, \"dropoutSeconds\": [%s], "
                "\"residentMB\": {\"first\": %.1f, \"last\": %.1f, \"lowest\": %.1f, \"highest\": %.1f, \"samples\": %zu}}\n",
                tracks, minutes, replayMinutes, dropouts.size(), times.c_str(), first, last, lowest, highest, memory.size());
    return 0;
}
