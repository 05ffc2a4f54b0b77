// Shared frames under a flood of local clients, on the thread that publishes the frames (the
// visuals' frame loop). A child process connects to the sharing socket as a careless or hostile
// program of the same user could, while the loop publishes 160 × 90 frames at 60 a second the
// way the output mirror does (ask for clients, then publish). Figures, per run:
//   gap_max_ms, gap_p95_ms  the longest and the 95th-percentile time from one frame to the next
//                           (1/60 s = 16.7 ms when nothing holds the loop; target: under 100 ms)
//   publish_max_ms          the longest a frame spent asking for clients and publishing (what the
//                           sharing itself holds the loop for, without the machine's scheduling)
//   descriptors_peak        descriptors the publishing process held at most, above its own
//                           before the flood
//   shm_peak_mb             shared memory of the clients' rings at most
//   clients_peak            clients the server kept at once
// `flood` makes 2,000 connections and keeps them open without reading (their notes pile up
// until their sockets are full, all at once: the loop starts once they are made); `churn`
// connects and hangs up as fast as it can for 10 s while the loop runs.
#include "feed/FrameSharing.h"
#include "fixtures/ConnectionFlood.h"
#include "fixtures/ProcessResources.h"
#include "fixtures/TempDir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t width = 160;
constexpr std::uint32_t height = 90;

// Bytes of the frame rings this process has mapped.
double ringBytes() {
    double bytes = 0;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:ravelmint-frames") == std::string::npos) continue;
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        bytes += double(std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16) - std::stoull(line.substr(0, dash), nullptr, 16));
    }
    return bytes;
}

// The sockets this process holds: the listener and the server's end of every client it keeps
// (the flood runs in a process of its own).
int socketDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) ++count;
    }
    return count;
}

// Runs the frame loop until `secondsAfter` have passed since the flood's attempts were done
// (or 120 s in all), and reports the figures. With `waitForFlood` the loop starts only once
// the flood is done.
void runFlood(benchmark::State& state, int held, double churnSeconds, double secondsAfter, bool waitForFlood) {
    // As a desktop session raises it: the flood is not cut short by our own limit.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    Fixtures::TempDir folder;
    const std::string path = (folder.path() / "ravelmint-frames.sock").string();
    std::vector<std::byte> pixels(std::size_t{width} * height * 4, std::byte{0x40});
    const FrameSharing::Image image{pixels.data(), width, height, std::size_t{width} * 4, true};

    for (auto _ : state) {
        const int before = Fixtures::openDescriptors();
        auto sharing = FrameSharing::make(path);
        const int listening = Fixtures::openDescriptors();
        Fixtures::ConnectionFlood flood(path, {.held = held, .churnSeconds = churnSeconds});
        if (waitForFlood) flood.finished(60);

        using Clock = std::chrono::steady_clock;
        const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
        const auto start = Clock::now();
        auto next = start;
        auto previous = start;
        std::optional<Clock::time_point> doneAt;
        std::vector<double> gaps;
        int descriptorsPeak = 0;
        int socketsPeak = 0;
        double shmPeak = 0;
        double publishMost = 0;
        std::int64_t frames = 0;
        while (true) {
            const auto now = Clock::now();
            if (frames > 0) gaps.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
            previous = now;
            if (sharing->hasClients()) sharing->publish(image);
            publishMost = std::max(publishMost, std::chrono::duration<double, std::milli>(Clock::now() - now).count());
            ++frames;
            if (frames % 30 == 0) {
                descriptorsPeak = std::max(descriptorsPeak, Fixtures::openDescriptors() - listening);
                socketsPeak = std::max(socketsPeak, socketDescriptors() - 1);
                shmPeak = std::max(shmPeak, ringBytes());
            }
            if (!doneAt && flood.finished(0)) doneAt = Clock::now();
            if (doneAt && Clock::now() - *doneAt > std::chrono::duration<double>(secondsAfter)) break;
            if (Clock::now() - start > std::chrono::seconds(120)) break;
            next += frame;
            if (next < Clock::now()) next = Clock::now();
            std::this_thread::sleep_until(next);
        }
        const std::optional<Fixtures::ConnectionFlood::Report> report = flood.finished(0);
        std::sort(gaps.begin(), gaps.end());
        state.counters["gap_max_ms"] = gaps.empty() ? 0 : gaps.back();
        state.counters["gap_p95_ms"] = gaps.empty() ? 0 : gaps[std::size_t(double(gaps.size() - 1) * 0.95)];
        state.counters["publish_max_ms"] = publishMost;
        state.counters["frames"] = double(frames);
        state.counters["descriptors_peak"] = descriptorsPeak;
        state.counters["clients_peak"] = socketsPeak;
        state.counters["shm_peak_mb"] = shmPeak / 1e6;
        state.counters["connected"] = report ? double(report->held) : -1;
        state.counters["cycles"] = report ? double(report->cycles) : -1;
        state.counters["listener_descriptors"] = listening - before;
    }
}

void flood(benchmark::State& state) { runFlood(state, 2000, 0, 25, true); }
void churn(benchmark::State& state) { runFlood(state, 0, 10, 0.5, false); }

}  // namespace

BENCHMARK(flood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(churn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
