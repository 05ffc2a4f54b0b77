/*
 * Keeps a set in step with a folder by comparing standardized paths. A scan supplies the files
 * found, those changed too recently and the subfolders it could not list; sync weighs these three
 * lists against the set's entries and the exclusions. It updates the exclusions itself but merely
 * returns the additions and removals, which the caller has to apply.
 */
#include "set/SetFolder.h"

#include "analysis/AudioFileScanner.h"

#include <sys/stat.h>

#include <string>
#include <unordered_set>

namespace {

// Whether the standardized path `inner` lies strictly below the standardized path `outer`.
bool liesBelow(const std::string& inner, const std::string& outer) {
    // Comparing whole components instead of a text prefix keeps /music/housemix from counting as
    // below /music/house.
    const std::vector<std::string> innerParts = pathComponents(inner);
    const std::vector<std::string> outerParts = pathComponents(outer);
    if (innerParts.size() <= outerParts.size()) return false;
    for (std::size_t i = 0; i < outerParts.size(); ++i) {
        if (innerParts[i] != outerParts[i]) return false;
    }
    return true;
}

std::unordered_set<std::string> pathsOf(const std::vector<FileUrl>& urls) {
    std::unordered_set<std::string> paths;
    for (const FileUrl& url : urls) paths.insert(url.standardizedPath());
    return paths;
}

std::optional<std::chrono::system_clock::time_point> modificationTime(const FileUrl& file) {
    struct stat info {};
    if (::stat(file.path().c_str(), &info) != 0) return std::nullopt;
    const auto sinceEpoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

}  // namespace

bool SetFolder::contains(const FileUrl& file) const {
    return liesBelow(file.standardizedPath(), url.standardizedPath());
}

void SetFolder::include(const std::vector<FileUrl>& files) {
    const std::unordered_set<std::string> taken = pathsOf(files);
    // An excluded file is matched by path, so it is dropped even when the caller spells its URL
    // differently.
    std::erase_if(excluded, [&](const FileUrl& file) { return taken.contains(file.standardizedPath()); });
}

void SetFolder::exclude(const std::vector<FileUrl>& files) {
    std::unordered_set<std::string> known = pathsOf(excluded);
    for (const FileUrl& file : files) {
        if (!contains(file)) continue;
        // The insert also records the path, so a file given twice in one call is appended once.
        if (known.insert(file.standardizedPath()).second) excluded.push_back(file);
    }
}

std::optional<SetFolder::Scan> SetFolder::scan(std::chrono::system_clock::time_point now, double settleSeconds) const {
    std::optional<AudioFileScanner::FolderScan> found = AudioFileScanner::scanFolder(url);
    if (!found) return std::nullopt;
    Scan result{std::move(found->files), {}, std::move(found->unlisted)};
    const std::chrono::duration<double> settle(settleSeconds);
    for (const FileUrl& file : result.files) {
        const std::optional<std::chrono::system_clock::time_point> modified = modificationTime(file);
        // A time after `now` gives a negative age, which is below a positive settle time, so such
        // a file is settling too.
        if (modified && now - *modified < settle) result.settling.push_back(file);
    }
    return result;
}

SetFolder::Changes SetFolder::sync(const std::vector<FileUrl>& entries, const std::vector<FileUrl>& files,
                                   const std::vector<FileUrl>& settling, const std::vector<FileUrl>& unlisted) {
    const std::unordered_set<std::string> present = pathsOf(files);
    std::vector<std::string> unlistedPaths;
    for (const FileUrl& folder : unlisted) unlistedPaths.push_back(folder.standardizedPath());
    // Being absent from the scan proves nothing for a path below an unlisted folder, so such a
    // path loses neither its exclusion nor its entry.
    const auto unseen = [&](const std::string& path) {
        for (const std::string& folder : unlistedPaths) {
            if (liesBelow(path, folder)) return true;
        }
        return false;
    };

    // A folder that suddenly shows no file at all while the set still holds files from it is
    // far more likely an unmounted drive than a deliberate emptying: keep everything.
    bool vanished = false;
    if (files.empty()) {
        for (const FileUrl& entry : entries) vanished = vanished || contains(entry);
    }
    if (!vanished) {
        // Must run before `known` is built: an exclusion dropped here no longer blocks its file if
        // that file returns in a later scan.
        std::erase_if(excluded, [&](const FileUrl& file) {
            const std::string path = file.standardizedPath();
            return !present.contains(path) && !unseen(path);
        });
    }

    // Holds the paths that may not be added. Settling files are merely postponed: they are not
    // stored anywhere, so a later sync can add them.
    std::unordered_set<std::string> known = pathsOf(excluded);
    for (const FileUrl& file : settling) known.insert(file.standardizedPath());
    for (const FileUrl& entry : entries) known.insert(entry.standardizedPath());

    Changes changes;
    for (const FileUrl& file : files) {
        // Inserting while testing makes a path listed twice in the scan count once.
        if (known.insert(file.standardizedPath()).second) changes.added.push_back(file);
    }
    if (vanished) return changes;
    for (const FileUrl& entry : entries) {
        const std::string path = entry.standardizedPath();
        // Settling files are part of `files` in a scan, so an entry whose file is being rewritten
        // is still present and stays. Entries from outside the folder are left alone.
        if (contains(entry) && !present.contains(path) && !unseen(path)) changes.removed.insert(entry);
    }
    return changes;
}

void to_json(Json& json, const SetFolder& folder) {
    json = Json::object();
    json["url"] = folder.url;
    json["excluded"] = folder.excluded;
    json["isOrdered"] = folder.isOrdered;
}

void from_json(const Json& json, SetFolder& folder) {
    if (!json.is_object()) JsonCoding::throwWrongType("folder", "not an object");
    folder.url = JsonCoding::required<FileUrl>(json, "url");
    folder.excluded = JsonCoding::required<std::vector<FileUrl>>(json, "excluded");
    folder.isOrdered = JsonCoding::required<bool>(json, "isOrdered");
}
