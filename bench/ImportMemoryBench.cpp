// What an import leaves behind: 30 synthesized four-minute tracks go through a set document's
// import and analysis queue with its normal parallelism, and the process's resident memory is
// read before the import, at its peak (sampled every 2 ms) and once the queue has drained. The
// analyses themselves stay in the set (about 80 KB a track), so what the import leaves should
// be a few megabytes, not the analyses' working buffers.
//
// Run by hand: build/bench/bench_ImportMemoryBench (the tracks are synthesized first, which
// takes a minute or two). The counters are in MB; "kept" is after − before, the figure to watch
// (target: 60 MB or less). The time is the import's, from the files to the drained queue.
#include "app/document/SetDocument.h"
#include "fixtures/Fixtures.h"
#include "platform/Files.h"
#include "platform/ProcessMemory.h"
#include "set/SetFile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int trackCount = 30;
constexpr double trackSeconds = 240;
constexpr qint64 patienceMs = 600000;

// The process's one core application, made on first use.
QCoreApplication& coreApplication() {
    static int argc = 1;
    static char name[] = "ravelmint-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Thirty four-minute stereo tracks of kicks over a chord, each at its own tempo, as 16-bit WAV
// in the Music folder of a private home.
struct Crate {
    Fixtures::TempHome home;
    std::vector<FileUrl> files;

    Crate() {
        const std::filesystem::path folder = home.path() / "Music";
        std::filesystem::create_directories(folder);
        for (int i = 0; i < trackCount; ++i) {
            const double bpm = 118 + 0.5 * i;
            const Fixtures::Audio kicks = Fixtures::kickPattern(bpm, int(trackSeconds * bpm / 240), 44100, 2, 0.5);
            const Fixtures::Audio pad = Fixtures::chord({220.0 * (1 + i % 5 * 0.125), 277.18, 329.63}, trackSeconds, 44100, 2);
            const auto path = Fixtures::write(Fixtures::mix(kicks, pad, 0.2f), Fixtures::Format::wav, folder,
                                              "track" + std::to_string(i));
            files.push_back(FileUrl::fromPath(path.string()));
        }
    }
};

// The highest resident memory seen while it lives.
class PeakSampler {
public:
    PeakSampler()
        : thread_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const std::size_t seen = ProcessMemory::residentBytes();
                  std::size_t known = peak_.load();
                  while (seen > known && !peak_.compare_exchange_weak(known, seen)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}

    std::size_t peak() const { return peak_.load(); }

private:
    std::atomic<std::size_t> peak_{0};
    std::jthread thread_;
};

double megabytes(std::size_t bytes) { return double(bytes) / double(1 << 20); }

void importThirtyTracks(benchmark::State& state) {
    // As the application's main does before anything else.
    ProcessMemory::mapLargeBlocksApart();
    ProcessMemory::giveBackHeapTops();
    QCoreApplication& app = coreApplication();
    static Crate crate;
    // The queue and its parallelism are the application's; only the cache is left out, so
    // every run analyses.
    const AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::filesystem::path setPath = crate.home.path() / ("set" + std::to_string(run++) + ".rvm");
        Files::writeAtomically(setPath, SetFile{}.encoded());
        SetDocument::Setup setup = SetDocument::Setup::standard();
        setup.analyze = [&pipeline](const FileUrl& url, bool needsKey) { return pipeline.analyze(url, needsKey).get(); };
        SetDocument document(FileUrl::fromPath(setPath.string()), setup);
        document.start();
        app.processEvents();
        const std::size_t before = ProcessMemory::residentBytes();
        std::size_t peak = 0;
        state.ResumeTiming();
        {
            const PeakSampler sampler;
            document.importItems(crate.files, std::nullopt);
            QElapsedTimer clock;
            clock.start();
            // The tracks join the set once their tags are read; the queue then analyses them.
            while (document.tracks().size() < std::size_t(trackCount) && clock.elapsed() < patienceMs)
                app.processEvents(QEventLoop::AllEvents, 10);
            bool drained = false;
            auto waiting = [&]() -> QCoro::Task<> {
                co_await document.idle();
                drained = true;
            };
            auto task = waiting();
            while (!drained && clock.elapsed() < patienceMs) app.processEvents(QEventLoop::AllEvents, 10);
            if (!drained || document.pendingCount() > 0) {
                state.SkipWithError("the import did not finish within 10 minutes");
                break;
            }
            peak = sampler.peak();
        }
        state.PauseTiming();
        const std::size_t after = ProcessMemory::residentBytes();
        const bool allReady = std::all_of(document.tracks().begin(), document.tracks().end(),
                                          [](const Track& t) { return t.status.kind == Track::Status::Kind::ready; });
        if (!allReady) state.SkipWithError("some tracks were not analysed");
        state.counters["before_MB"] = megabytes(before);
        state.counters["peak_MB"] = megabytes(peak);
        state.counters["after_MB"] = megabytes(after);
        state.counters["kept_MB"] = megabytes(after) - megabytes(before);
        document.close();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(importThirtyTracks)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
