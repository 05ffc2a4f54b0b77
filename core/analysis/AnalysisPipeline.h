#pragma once

#include "analysis/AnalysisCache.h"
#include "config/AppConfig.h"
#include "config/FileUrl.h"
#include "tags/TrackTags.h"

#include <future>
#include <optional>

// The application's single entry to track analysis. For one audio file it answers what the
// file's tags say together with its duration from the header (`readTags`, the quick step).
// A plain value without shared state: any number of calls may run at once, on the same or
// different files; callers limit how many they start.
struct AnalysisPipeline {
    AppConfig::Analysis config;          // analysis settings
    std::optional<AnalysisCache> cache;  // where analyses are looked up and stored; absent: never stored

    // What `readTags` gives: the file's track tags and its header duration in seconds.
    struct TagsAndDuration {
        TrackTags tags;
        double duration = 0;

        bool operator==(const TagsAndDuration&) const = default;
    };

    // Runs on a background thread: reads the file's tag fields and interprets them, then opens
    // the file as audio and takes its header's frame count over its own sample rate, decoding
    // nothing. The future throws what went wrong, unchanged: TagReaderError (or a read error)
    // from the tags, checked before the audio is opened, then AudioFileReader::Failure when the
    // file cannot be opened as audio.
    static std::future<TagsAndDuration> readTags(const FileUrl& url);
};
