#pragma once

#include "analysis/AnalysisCache.h"
#include "config/AppConfig.h"
#include "config/FileUrl.h"
#include "tags/TrackTags.h"

#include <future>
#include <optional>

// The application's single entry to track analysis. For one audio file it answers what the
// file's tags say together with its duration from the header (`readTags`, the quick step), and
// what its full analysis is (`analyze`, the slow step: from the cache, or decoded, analysed and
// stored).
// A plain value without shared state: any number of calls may run at once, on the same or
// different files; callers limit how many they start. Each call runs on a thread of its own,
// which (with every thread it starts) takes the background priority where the program enabled
// it (RealtimeScheduling::enableBackground): the application's interface and the engine go
// first. Where the program enabled the analysis worker (AnalysisWorker), that thread hands the
// decoding and analysing to the worker, a scheduling group of its own. An analysis called inside
// a RealtimeScheduling::AwaitedWork keeps the default priority and runs here.
struct AnalysisPipeline {
    AppConfig::Analysis config;          // analysis settings
    std::optional<AnalysisCache> cache;  // where analyses are looked up and stored; absent: never stored

    // What `readTags` gives: the file's track tags and its header duration in seconds.
    struct TagsAndDuration {
        TrackTags tags;
        double duration = 0;

        bool operator==(const TagsAndDuration&) const = default;
    };

    // What `analyze` gives.
    struct Outcome {
        TrackAnalysis analysis;
        bool fromCache = false;  // read from the cache rather than computed by this call

        bool operator==(const Outcome&) const = default;
    };

    // Runs on a background thread. With a cache: names the file's entry for `needsKey` from its
    // size and date (failing when they cannot be read) and returns a stored entry with
    // `fromCache` true; an entry that cannot be read or decoded fails the call and stays. On a
    // miss, or without a cache, decodes and analyses the file (TrackAnalyzer, the key detected
    // only when `needsKey`) and stores the result under the entry name taken before decoding,
    // so a file rewritten during the analysis never gets this result under its new name. A
    // failed store fails the call. Every error reaches the future unchanged: Files::Failure and
    // BinaryPropertyList::Failure of the cache, the reader's failure to open,
    // AudioDecoderError, BeatTracker::Failure.
    std::future<Outcome> analyze(const FileUrl& url, bool needsKey) const;

    // Runs on a background thread: reads the file's tag fields and interprets them, then opens
    // the file as audio and takes its header's frame count over its own sample rate, decoding
    // nothing. The future throws what went wrong, unchanged: TagReaderError (or a read error)
    // from the tags, checked before the audio is opened, then AudioFileReader::Failure when the
    // file cannot be opened as audio.
    static std::future<TagsAndDuration> readTags(const FileUrl& url);
};
