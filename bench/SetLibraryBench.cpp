// The set library's listing and browsing order over a large sets folder: 1,000 sets in 50
// groups, listed from disk, then walked for the list of sets and the browsed set's place in
// it, as the library does after every change of the folder and the MIDI mappings on every
// step. Target: under 20 ms for all three. The library model keeps a listing cache, so a
// listing again reads only the set files changed since; the first listing reads them all.
#include "app/library/SetLibraryModel.h"
#include "fixtures/TempDir.h"
#include "platform/Files.h"
#include "set/SetFile.h"
#include "set/SetLibrary.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr int groupCount = 50;
constexpr int setsPerGroup = 20;

// The sets folder, written once for the whole program and removed at its end.
const Fixtures::TempDir& library() {
    static const Fixtures::TempDir folder;
    static const bool written = [] {
        const std::string contents = SetFile{}.encoded();
        for (int g = 0; g < groupCount; ++g) {
            const auto group = folder.path() / ("Group " + std::to_string(g + 1));
            std::filesystem::create_directory(group);
            for (int s = 0; s < setsPerGroup; ++s)
                Files::writeAtomically(group / ("Set " + std::to_string(s + 1) + ".rvm"), contents);
        }
        // A user's sets were written a while ago: past the time within which the listing
        // cache reads a file again every time.
        std::this_thread::sleep_for(std::chrono::nanoseconds(SetLibrary::ListingCache::settleNanoseconds) +
                                    std::chrono::milliseconds(100));
        return true;
    }();
    (void)written;
    return folder;
}

FileUrl lastSet() {
    // The last set of the last group: the search walks the whole list.
    return FileUrl::fromPath(
        (library().path() / ("Group " + std::to_string(groupCount)) / ("Set " + std::to_string(setsPerGroup) + ".rvm"))
            .string());
}

// The library model's listing after a change: its cache has seen every set file before.
void BM_ListingAndBrowsingOrder(benchmark::State& state) {
    const FileUrl folder = FileUrl::fromPath(library().path().string(), true);
    const FileUrl browsed = lastSet();
    SetLibrary::ListingCache cache;
    SetLibrary::items(folder, cache);
    for (auto _ : state) {
        const auto items = SetLibrary::items(folder, cache);
        const auto urls = SetLibraryModel::setURLs(items, std::nullopt);
        const auto index = SetLibraryModel::indexOf(browsed, urls);
        if (urls.size() != std::size_t(groupCount * setsPerGroup) || !index) state.SkipWithError("wrong listing");
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_ListingAndBrowsingOrder)->Unit(benchmark::kMillisecond);

// The first listing (at start-up), which reads every set file.
void BM_FirstListingAndBrowsingOrder(benchmark::State& state) {
    const FileUrl folder = FileUrl::fromPath(library().path().string(), true);
    const FileUrl browsed = lastSet();
    for (auto _ : state) {
        const auto items = SetLibrary::items(folder);
        const auto urls = SetLibraryModel::setURLs(items, std::nullopt);
        const auto index = SetLibraryModel::indexOf(browsed, urls);
        if (urls.size() != std::size_t(groupCount * setsPerGroup) || !index) state.SkipWithError("wrong listing");
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_FirstListingAndBrowsingOrder)->Unit(benchmark::kMillisecond);

// The walks alone, over a listing already in memory (every read of the list of sets).
void BM_BrowsingOrderOnly(benchmark::State& state) {
    const FileUrl folder = FileUrl::fromPath(library().path().string(), true);
    const auto items = SetLibrary::items(folder);
    const FileUrl browsed = lastSet();
    for (auto _ : state) {
        const auto urls = SetLibraryModel::setURLs(items, std::nullopt);
        benchmark::DoNotOptimize(SetLibraryModel::indexOf(browsed, urls));
    }
}
BENCHMARK(BM_BrowsingOrderOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
