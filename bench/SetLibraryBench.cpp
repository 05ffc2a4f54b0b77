// The set library's listing and browsing order over a large sets folder: 1,000 sets in 50
// groups, listed from disk, then walked for the list of sets and the browsed set's place in
// it, as the library does after every change of the folder and the MIDI mappings on every
// step. Target: under 20 ms for all three.
#include "app/library/SetLibraryModel.h"
#include "fixtures/TempDir.h"
#include "platform/Files.h"
#include "set/SetFile.h"
#include "set/SetLibrary.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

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
        return true;
    }();
    (void)written;
    return folder;
}

void BM_ListingAndBrowsingOrder(benchmark::State& state) {
    const FileUrl folder = FileUrl::fromPath(library().path().string(), true);
    // The last set of the last group: the search walks the whole list.
    const FileUrl browsed = FileUrl::fromPath(
        (library().path() / ("Group " + std::to_string(groupCount)) / ("Set " + std::to_string(setsPerGroup) + ".rvm"))
            .string());
    for (auto _ : state) {
        const auto items = SetLibrary::items(folder);
        const auto urls = SetLibraryModel::setURLs(items, std::nullopt);
        const auto index = SetLibraryModel::indexOf(browsed, urls);
        if (urls.size() != std::size_t(groupCount * setsPerGroup) || !index) state.SkipWithError("wrong listing");
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_ListingAndBrowsingOrder)->Unit(benchmark::kMillisecond);

// The walks alone, over a listing already in memory (every read of the list of sets).
void BM_BrowsingOrderOnly(benchmark::State& state) {
    const FileUrl folder = FileUrl::fromPath(library().path().string(), true);
    const auto items = SetLibrary::items(folder);
    const FileUrl browsed = FileUrl::fromPath(
        (library().path() / ("Group " + std::to_string(groupCount)) / ("Set " + std::to_string(setsPerGroup) + ".rvm"))
            .string());
    for (auto _ : state) {
        const auto urls = SetLibraryModel::setURLs(items, std::nullopt);
        benchmark::DoNotOptimize(SetLibraryModel::indexOf(browsed, urls));
    }
}
BENCHMARK(BM_BrowsingOrderOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
