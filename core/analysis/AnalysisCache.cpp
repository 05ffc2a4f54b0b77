/*
 * Keeps track analyses on disk as property list files, each named by the SHA-256 of what the
 * result depends on: the track's path, size and modification date, a format number and the
 * analysis settings. Stale entries are not looked for: once one of these changes, a lookup
 * computes another name and misses. Loading and storing by track both read the track's size and
 * date first, so the track itself must be reachable even for a lookup.
 */
#include "analysis/AnalysisCache.h"

#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Takes the error number as an argument because later calls may overwrite errno. ENOTDIR counts as
// not found: a parent in the path is a plain file, so nothing can be there.
Files::Failure fileFailure(int errorNumber, const std::string& what) {
    Files::Failure::Case failureCase = Files::Failure::Case::io;
    if (errorNumber == ENOENT || errorNumber == ENOTDIR) failureCase = Files::Failure::Case::notFound;
    else if (errorNumber == EACCES || errorNumber == EPERM) failureCase = Files::Failure::Case::permission;
    else if (errorNumber == EEXIST) failureCase = Files::Failure::Case::exists;
    return Files::Failure(failureCase, errorNumber, what + ": " + std::strerror(errorNumber));
}

// The shortest decimal text that reads back as the same double, always with a fraction:
// 22050 → "22050.0", 1.5 → "1.5", -2 → "-2.0".
std::string doubleText(double value) {
    std::array<char, 400> buffer{};
    // 400 characters hold any double; what is not finite is "inf", "-inf", "nan" or "-nan".
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    (void)error;
    std::string text(buffer.data(), end);
    // The finite check keeps "inf" and "nan", which have no point either, from becoming "inf.0".
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

struct FileVersion {
    std::int64_t size;
    double modificationTime;  // seconds since 1970-01-01 UTC
};

FileVersion fileVersion(const FileUrl& file) {
    struct stat status {};
    const std::string path = file.path();
    if (::stat(path.c_str(), &status) != 0) throw fileFailure(errno, "cannot read the size and date of " + path);
    // At present-day dates a double resolves about 0.24 microseconds, so the nanoseconds are
    // rounded, but an unchanged date gives the same text each time.
    return FileVersion{static_cast<std::int64_t>(status.st_size),
                       static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9};
}

// False only when nothing is there; a path that cannot be checked counts as present, so the
// read or move that follows reports why.
bool entryExists(const FileUrl& entry) {
    std::error_code error;
    const bool exists = fs::exists(entry.path(), error);
    return exists || error;
}

}  // namespace

AnalysisCache AnalysisCache::userCaches(const AppConfig& config) {
    const fs::path caches = Folders::caches();
    std::error_code error;
    fs::create_directories(caches, error);
    if (error) throw fileFailure(error.value(), "cannot create the caches folder " + caches.string());
    const fs::path folder = caches / config.cache.folderName;
    return AnalysisCache{FileUrl::fromPath(folder.lexically_normal().string(), true), config.analysis};
}

// The field order and number formatting are part of the on-disk contract: altering either renames
// every entry, and existing ones are no longer found. A 1000-byte file dated 1.5 s hashes
// "path|1000|1.5|" and so on, ending in "true" or "false", so one track can have two entries.
FileUrl AnalysisCache::entryURL(const FileUrl& file, bool needsKey) const {
    const FileVersion version = fileVersion(file);
    const std::string nameText = file.standardized().path() + "|" + std::to_string(version.size) + "|" +
                                 doubleText(version.modificationTime) + "|" + std::to_string(formatNumber) + "|" +
                                 doubleText(analysis.sampleRate) + "|" + doubleText(analysis.minBPM) + "|" +
                                 doubleText(analysis.maxBPM) + "|" + std::to_string(analysis.phraseBars) + "|" +
                                 doubleText(analysis.waveformPointsPerSecond) + "|" + (needsKey ? "true" : "false");
    return directory.appending(Digest::sha256Hex(nameText) + ".plist");
}

std::optional<TrackAnalysis> AnalysisCache::load(const FileUrl& file, bool needsKey) const {
    return loadEntry(entryURL(file, needsKey));
}

void AnalysisCache::store(const TrackAnalysis& result, const FileUrl& file, bool needsKey) const {
    storeEntry(result, entryURL(file, needsKey));
}

std::optional<TrackAnalysis> AnalysisCache::loadEntry(const FileUrl& entry) const {
    if (!entryExists(entry)) return std::nullopt;
    return decodedTrackAnalysis(Files::readAll(entry.path()));
}

void AnalysisCache::storeEntry(const TrackAnalysis& result, const FileUrl& entry) const {
    std::error_code error;
    // An existing folder is no error here, so a cache folder deleted while the program runs comes
    // back with the next store.
    fs::create_directories(directory.path(), error);
    if (error) throw fileFailure(error.value(), "cannot create the analysis cache folder " + directory.path());
    Files::writeAtomically(entry.path(), encodedPropertyList(result));
}

void AnalysisCache::keepingResults(const FileUrl& file, const std::function<void()>& operation) const {
    // Both old names are computed before the operation, since they depend on the size and date it
    // may change.
    const std::array<std::pair<bool, FileUrl>, 2> oldEntries = {
        std::pair{true, entryURL(file, true)},
        std::pair{false, entryURL(file, false)},
    };
    // If this throws, no entry has been moved yet.
    operation();
    for (const auto& [needsKey, oldEntry] : oldEntries) {
        if (!entryExists(oldEntry)) continue;
        const FileUrl newEntry = entryURL(file, needsKey);
        // The operation left the size and date alone; going on would delete the very entry to be
        // kept.
        if (newEntry == oldEntry) continue;
        std::error_code ignored;
        fs::remove_all(newEntry.path(), ignored);
        if (std::rename(oldEntry.path().c_str(), newEntry.path().c_str()) != 0)
            throw fileFailure(errno, "cannot move the analysis cache entry " + oldEntry.path());
    }
}
