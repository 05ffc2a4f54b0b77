// The search model's two costs: one keystroke's filter over 50,000 items with the result
// update the panel observes (target: under 16 ms, one frame), and one index run over 10,000
// tagged files in 40 sets (tags read once per file, the analysis cache opened once).
#include "app/document/UserDefaults.h"
#include "app/library/SetLibraryModel.h"
#include "app/search/TrackSearchModel.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/TempDir.h"
#include "platform/Files.h"
#include "set/SetFile.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A set library over a private sets folder holding one empty set, which it loads.
SetLibraryModel& library() {
    static const Fixtures::TempDir folder;
    static UserDefaults defaults(QStringLiteral("bench.ravelmint.search"));
    static SetLibraryModel* const model = [] {
        Files::writeAtomically(folder.path() / "Bench.rvm", SetFile{}.encoded());
        SetLibraryModel::Setup setup = SetLibraryModel::Setup::standard();
        setup.folder = FileUrl::fromPath(folder.path().string(), true);
        setup.defaults = &defaults;
        setup.link = nullptr;
        auto* made = new SetLibraryModel(setup);
        // The restore reads its set beside the main thread.
        AppTest::processUntil([&] { return !made->isRestoring() && !made->isOpening(); }, 30);
        return made;
    }();
    return *model;
}

std::vector<TrackSearch::Item> items(int count) {
    static const char* const words[] = {"Deep", "Night", "Sun", "R\u00EAve", "Bleu", "Echo", "Tide", "Pulse", "Glow", "Drift"};
    std::vector<TrackSearch::Item> made;
    made.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        TrackTags tags;
        tags.title = std::string(words[i % 10]) + " " + words[(i / 10) % 10] + " " + std::to_string(i);
        tags.artist = std::string("Artist ") + words[(i / 100) % 10];
        tags.key = CamelotKey{1 + i % 12, i % 2 ? CamelotKey::Mode::major : CamelotKey::Mode::minor};
        tags.energy = 1 + i % 10;
        tags.bpm = 118 + i % 12;
        made.emplace_back(FileUrl::fromPath("/home/dj/Music/Tracks/" + std::to_string(i) + ".mp3"), tags,
                          std::vector<FileUrl>{FileUrl::fromPath("/home/dj/Sets/Set " + std::to_string(i % 40) + ".rvm")});
    }
    return made;
}

void keystrokeOver50000Items(benchmark::State& state) {
    application();
    TrackSearchModel model(library());
    model.setItems(items(50000));
    std::size_t shown = 0;
    bool odd = false;
    for (auto _ : state) {
        // Alternating queries, so every keystroke really changes the results.
        model.setQuery(odd ? "r\u00EAve 8b" : "r\u00EAve 8a");
        odd = !odd;
        shown = model.results().size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = double(shown);
}
BENCHMARK(keystrokeOver50000Items)->Unit(benchmark::kMillisecond);

void indexRunOver10000Files(benchmark::State& state) {
    static const Fixtures::TempDir dir;
    static const std::vector<FileUrl> sets = [] {
        const std::string tagged = "fLaC";  // a file whose tags hold nothing: every lookup reaches the cache
        std::vector<SetFile> files(40);
        for (int i = 0; i < 10000; ++i) {
            const auto path = dir.path() / ("track " + std::to_string(i) + ".flac");
            Files::writeAtomically(path, tagged);
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = FileUrl::fromPath(path.string());
            files[std::size_t(i % 40)].entries.push_back(entry);
        }
        std::vector<FileUrl> urls;
        for (std::size_t s = 0; s < files.size(); ++s) {
            const auto path = dir.path() / ("Set " + std::to_string(s) + ".rvm");
            Files::writeAtomically(path, files[s].encoded());
            urls.push_back(FileUrl::fromPath(path.string()));
        }
        return urls;
    }();
    std::size_t found = 0;
    for (auto _ : state) {
        found = TrackSearchModel::index(sets).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["items"] = double(found);
}
BENCHMARK(indexRunOver10000Files)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
