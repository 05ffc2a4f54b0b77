// analysis-bench: runs the track analyzer on each audio file given and prints one JSON object
// per file (wall time of decode and analysis, tempo, grid, key, energy, sections and kicks), so
// analysis speed and accuracy can be measured on larger sets of music.
//
//   analysis-bench [--threads N] FILE…
//
// With --threads N, N files are analysed at once. The peak resident memory of the process is
// reported on standard error at the end.

#include "config/CamelotKey.h"
#include "analysis/TrackAnalyzer.h"
#include "config/AppConfig.h"
#include "config/FileUrl.h"
#include "config/JsonCoding.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

Json report(const std::string& file, const AppConfig::Analysis& config) {
    Json json;
    json["file"] = file;
    const auto start = std::chrono::steady_clock::now();
    try {
        const std::string path = std::filesystem::absolute(file).lexically_normal().string();
        const TrackAnalysis analysis = TrackAnalyzer::analyze(FileUrl::fromPath(path), true, config);
        json["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        json["duration"] = analysis.duration;
        json["bpm"] = analysis.grid.bpm;
        json["firstDownbeat"] = analysis.grid.firstDownbeat;
        json["phraseOffsetBars"] = analysis.grid.phraseOffsetBars;
        json["confidence"] = analysis.grid.confidence;
        json["key"] = analysis.detectedKey ? Json(analysis.detectedKey->description()) : Json(nullptr);
        json["energy"] = analysis.detectedEnergy ? Json(*analysis.detectedEnergy) : Json(nullptr);
        json["sections"] = Json::array();
        for (const Section& section : analysis.sections)
            json["sections"].push_back(
                Json{{"phase", rawValue(section.phase)}, {"startBar", section.startBar}, {"endBar", section.endBar}});
        json["kickPresence"] = analysis.kickPresence;
    } catch (const std::exception& error) {
        json["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        json["error"] = error.what();
    }
    return json;
}

int usage() {
    std::cerr << "usage: analysis-bench [--threads N] FILE...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--threads") {
            if (i + 1 >= argc) return usage();
            threads = std::atoi(argv[++i]);
            if (threads < 1) return usage();
        } else if (argument == "--help" || argument == "-h") {
            return usage();
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) return usage();

    const AppConfig::Analysis config = AppConfig::current().analysis;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex output;
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (std::size_t i; (i = next++) < files.size();) {
                    const Json json = report(files[i], config);
                    if (json.contains("error")) failed = true;
                    const std::lock_guard lock(output);
                    std::cout << JsonCoding::write(json) << '\n' << std::flush;
                }
            });
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cerr << JsonCoding::write(Json{{"threads", threads}, {"peakMemoryBytes", std::int64_t(usage.ru_maxrss) * 1024}})
              << '\n';
    return failed ? 1 : 0;
}
