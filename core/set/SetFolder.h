#pragma once

#include "config/FileUrl.h"
#include "config/JsonCoding.h"

#include <chrono>
#include <optional>
#include <set>
#include <vector>

// The link of a set to a folder of audio files it follows: files that appear in the folder
// (at any depth) join the set, files that disappear leave it, and files the user removed stay
// out. Stored in the set file. The set document calls `scan` in a background task and `sync`,
// `include`, `exclude` and `contains` where it holds the set; all are value operations except
// `scan`, which reads the file system. None of them fails.
//
// Files are compared by the standardized path of their URL (`FileUrl::standardizedPath`);
// URLs that are stored or returned keep the spelling they were given in.
struct SetFolder {
    FileUrl url;                    // the followed folder
    std::vector<FileUrl> excluded;  // files the user removed, in the order of removal
    bool isOrdered = false;         // whether the one-time automatic ordering was decided

    // What a sync asks of the set: files to append as new entries (in scan order, as the
    // scan spelled them) and entry files whose entries go (as the caller spelled them).
    struct Changes {
        std::vector<FileUrl> added;
        std::set<FileUrl> removed;
        bool operator==(const Changes&) const = default;
    };

    // One look at the folder: its audio files (the audio file scanner's rules and order),
    // those of them modified less than the settle time ago, and the folders below that could
    // not be listed, whose files are unknown.
    struct Scan {
        std::vector<FileUrl> files;
        std::vector<FileUrl> settling;
        std::vector<FileUrl> unlisted;
        bool operator==(const Scan&) const = default;
    };

    // Whether `file` lies strictly inside the folder, at any depth. The folder itself and a
    // sibling whose name merely begins with the folder's name do not.
    bool contains(const FileUrl& file) const;

    // Takes `files` back into the set: their exclusions are dropped, the rest keep their order.
    void include(const std::vector<FileUrl>& files);

    // Keeps `files` out of the set: each one inside the folder and not yet excluded is
    // appended to `excluded`. Files outside the folder are ignored.
    void exclude(const std::vector<FileUrl>& files);

    // Lists the folder. Nullopt when the folder is missing, is not a folder or cannot be
    // listed; the caller then leaves the set as it is. A file is settling when its
    // modification time is less than `settleSeconds` before `now` (or after `now`); a file
    // whose time cannot be read is settled.
    std::optional<Scan> scan(std::chrono::system_clock::time_point now, double settleSeconds) const;

    // The changes that bring a set whose entries have the files `entries` (in set order) in
    // line with a scan. Exclusions of files no longer present are dropped. Added: the scanned
    // files that are neither entries, excluded nor settling, each path once. Removed: entries
    // inside the folder whose file the scan did not find, except those below an `unlisted`
    // folder. A scan that found no file at all while entries lie inside the folder (the sign
    // of an unmounted drive whose mount point stays as an empty folder) removes nothing and
    // keeps the exclusions.
    Changes sync(const std::vector<FileUrl>& entries, const std::vector<FileUrl>& files, const std::vector<FileUrl>& settling,
                 const std::vector<FileUrl>& unlisted = {});

    bool operator==(const SetFolder&) const = default;
};

// {"excluded": [...], "isOrdered": bool, "url": "file:///..."}; all three keys required.
void to_json(Json& json, const SetFolder& folder);
void from_json(const Json& json, SetFolder& folder);
