// Round trip of one request from the application to the real engine through the engine link:
// the link launches RavelmintEngine on private socket paths, then each iteration asks the held
// connection for a hello and waits for the reply. Reports the median (p50_ms) and the 99th
// percentile (p99_ms) over 1000 requests. Run under scripts/with-audio, as the engine would
// be run for playback:
//   scripts/with-audio build/bench/bench_EngineLinkBench
#include "app/document/EngineLink.h"
#include "config/MainThread.h"
#include "feed/EngineSocket.h"
#include "fixtures/TempHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void EngineRoundTrip(benchmark::State& state) {
    Fixtures::TempHome home;
    EngineLink::Setup setup;
    setup.config = AppConfig::current().engine;
    setup.socketPath = EngineSocket::path(setup.config.socketName);
    setup.feedSocketPath = EngineSocket::path(setup.config.feedSocketName);
    setup.tapSocketPath = EngineSocket::path(setup.config.tapSocketName);
    setup.executable = RAVELMINT_ENGINE_PATH;
    const auto link = EngineLink::make(setup);
    // No event loop here: the start's outcome waits in the main-thread queue until taken.
    bool told = false;
    std::optional<std::string> failure;
    link->connectedStarting([&](std::shared_ptr<EngineClient> client, std::optional<std::string> why) {
        told = true;
        if (!client) failure = why.value_or("no engine");
    });
    while (!told) {
        MainThread::runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (failure) {
        state.SkipWithError(failure->c_str());
        return;
    }

    const EngineRequest hello{EngineRequest::Hello{}};
    std::vector<double> milliseconds;
    milliseconds.reserve(1000);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto client = link->connected();
        if (!client) {
            state.SkipWithError("the engine went away");
            break;
        }
        benchmark::DoNotOptimize(client->request(hello, setup.config.replyTimeout));
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    link->shutDown();
}

}  // namespace

BENCHMARK(EngineRoundTrip)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
