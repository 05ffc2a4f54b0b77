// Matching one keystroke's query against an index of 10,000 songs, as the search panel does
// on every change of the query. Target: under 16 ms per keystroke (one frame).
#include "set/TrackSearch.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<TrackSearch::Item> tenThousandItems() {
    static const char* const words[] = {"Deep", "Night", "Sun", "R\u00EAve", "Bleu", "Echo", "Tide", "Pulse", "Glow", "Drift"};
    std::vector<TrackSearch::Item> items;
    items.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        TrackTags tags;
        // The digits of i choose the words: 1234 gives "Bleu Rêve 1234", and its hundreds give the
        // artist "Artist Sun".
        tags.title = std::string(words[i % 10]) + " " + words[(i / 10) % 10] + " " + std::to_string(i);
        tags.artist = std::string("Artist ") + words[(i / 100) % 10];
        tags.genre = "House";
        // Number and mode are tied, because i % 12 and i % 2 have the same parity: i = 7 gives 8
        // major, and 8 never comes with minor.
        tags.key = CamelotKey{1 + i % 12, i % 2 ? CamelotKey::Mode::major : CamelotKey::Mode::minor};
        tags.energy = 1 + i % 10;
        tags.bpm = 118 + i % 12;
        const FileUrl file = FileUrl::fromPath("/home/dj/Music/Tracks/" + std::to_string(i) + " " + *tags.title + ".mp3");
        items.emplace_back(file, tags, std::vector<FileUrl>{FileUrl::fromPath("/home/dj/Music/Ravelmint/Set " + std::to_string(i % 40) + ".rvm")});
    }
    return items;
}

void matchOneKeystroke(benchmark::State& state) {
    const std::vector<TrackSearch::Item> items = tenThousandItems();
    std::size_t shown = 0;
    for (auto _ : state) {
        // Split inside the loop because each keystroke brings a new query; the stray spaces and
        // lower case differ from the stored titles on purpose of the measurement.
        const std::vector<std::string> terms = TrackSearch::terms("  r\u00EAve  8b ");
        // Restarted on each pass, so the counter reports the matches of one query, not a sum over
        // iterations.
        shown = 0;
        for (const TrackSearch::Item& item : items) shown += item.matches(terms) ? 1 : 0;
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(matchOneKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
