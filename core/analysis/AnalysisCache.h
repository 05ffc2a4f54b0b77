#pragma once

#include "analysis/TrackAnalysis.h"
#include "config/AppConfig.h"
#include "config/FileUrl.h"

#include <functional>
#include <optional>

// The on-disk store of finished analyses: a folder with one binary property list per audio
// file version, analysis setting and key request. An entry's name is the SHA-256 of a text
// holding the file's standardized path, size and modification time, the format number and
// the analysis settings, so a changed file or setting simply leads to another name and a
// stale entry is never read. Nothing is ever evicted; an entry moves only when
// `keepingResults` carries it over a rewrite of its file.
//
// A plain value without locks: several threads may load and store at once, since loading
// only reads and storing replaces an entry in one atomic step (the last store wins).
//
// File-system failures throw Files::Failure; damaged entries throw BinaryPropertyList::Failure.
struct AnalysisCache {
    // The number that changes whenever the stored form of an analysis changes.
    static constexpr int formatNumber = 13;

    FileUrl directory;               // the cache folder
    AppConfig::Analysis analysis;    // the settings that are part of every entry name

    // The cache in "<user caches>/<config.cache.folderName>". The user's caches folder is
    // created when missing (failure thrown); the cache folder itself is created by `store`.
    static AnalysisCache userCaches(const AppConfig& config);

    // Where the entry of `file` for this key request lies, whether or not it exists. Reads
    // the file's size and modification time; throws when they cannot be read (for example
    // when the file does not exist).
    FileUrl entryURL(const FileUrl& file, bool needsKey) const;

    // The stored analysis, or nullopt when there is no entry. An entry that exists but cannot
    // be read or decoded throws and is left as it is.
    std::optional<TrackAnalysis> load(const FileUrl& file, bool needsKey) const;

    // Stores `result` as the entry of `file`, creating the cache folder when missing and
    // replacing any earlier entry atomically.
    void store(const TrackAnalysis& result, const FileUrl& file, bool needsKey) const;

    // The same two steps at an entry already named by `entryURL`, for a caller that must look up
    // and store under the name of one file version even when the file changes in between.
    std::optional<TrackAnalysis> loadEntry(const FileUrl& entry) const;
    void storeEntry(const TrackAnalysis& result, const FileUrl& entry) const;

    // Runs `operation`, which rewrites `file` (and may throw), and then moves the file's
    // entries (with and without key) to the names of its new size and date, so its analyses
    // survive the rewrite. When the entry names cannot be computed beforehand the operation
    // is not run; when the operation throws, its exception comes back and no entry moves.
    void keepingResults(const FileUrl& file, const std::function<void()>& operation) const;
};
