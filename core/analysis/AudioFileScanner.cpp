/*
 * Turns given files, folders and playlists into audio file URLs, judging a file by its extension
 * and never opening it to check its sound. `scan` sorts each item into a kind and collects what it
 * yields, and `files` joins those results, so `audioFiles` is one after the other. Folders given
 * to `scan` or `scanFolder` go through the same walk, `audioFilesBelow`. `scanFolder` also passes
 * a list for folders that could not be read, while `scan` leaves such folders unreported.
 */
#include "analysis/AudioFileScanner.h"

#include "platform/Text.h"
#include "tags/PlaylistReader.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string extensionOf(const std::string& name) {
    // The slash makes a bare name an absolute path, so the walk takes extensions by the same
    // `FileUrl` rule as `isAudio`: "Kick.WAV" gives "wav".
    return Text::lowercasedAscii(FileUrl::fromPath("/" + name).pathExtension());
}

// Folders that file browsers show as one item (applications, plug-ins, project packages):
// listed like files, never entered.
bool isPackage(const std::string& name) {
    static const std::set<std::string> extensions{"app", "bundle", "framework", "plugin", "component", "band", "logicx"};
    return extensions.contains(extensionOf(name));
}

// Every item below `root` whose name has an audio extension, in natural order of full paths.
// Hidden items are skipped (a hidden folder is not entered), packages and linked folders are
// not entered, and folders inside that cannot be listed are passed over (and named in
// `unlisted` when given). Nullopt when `root` itself cannot be listed.
std::optional<std::vector<FileUrl>> audioFilesBelow(const fs::path& root, std::vector<FileUrl>* unlisted = nullptr) {
    std::vector<std::string> found;
    // Used as a stack in place of recursion, so deep trees cost no call depth. The visiting order
    // does not matter, because the paths are sorted at the end.
    std::vector<fs::path> pending{root};
    bool isRoot = true;
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        fs::directory_iterator listing(folder, error);
        if (error) {
            if (isRoot) return std::nullopt;
            if (unlisted) unlisted->push_back(FileUrl::fromPath(folder.string(), true));
            continue;
        }
        // Cleared once the first folder opens: from here on a folder that fails is skipped instead
        // of ending the walk.
        isRoot = false;
        for (; listing != fs::directory_iterator(); listing.increment(error)) {
            if (error) break;
            const fs::path& item = listing->path();
            const std::string name = item.filename().string();
            // Comes before the type test, so a hidden folder is neither listed nor queued.
            if (name.empty() || name.front() == '.') continue;
            std::error_code typeError;
            // Links are listed but not followed into, so a link that points back up the tree
            // cannot make the walk endless.
            if (listing->symlink_status(typeError).type() == fs::file_type::directory && !isPackage(name)) {
                pending.push_back(item);
            }
            // The name alone decides, so a link with an audio extension is listed without looking
            // at its target.
            if (AudioFileScanner::supportedExtensions().contains(extensionOf(name))) found.push_back(item.string());
        }
        // The listing broke off part way. What was found before the break stays in `found`, and
        // the folder is reported as not fully seen.
        if (error && unlisted) unlisted->push_back(FileUrl::fromPath(folder.string(), true));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const std::string& a, const std::string& b) { return Text::localizedStandardCompare(a, b) < 0; });
    std::vector<FileUrl> urls;
    urls.reserve(found.size());
    for (const std::string& path : found) urls.push_back(FileUrl::fromPath(path));
    return urls;
}

}  // namespace

const std::set<std::string>& AudioFileScanner::supportedExtensions() {
    static const std::set<std::string> extensions{"mp3", "aif", "aiff", "wav", "flac", "m4a"};
    return extensions;
}

bool AudioFileScanner::isAudio(const FileUrl& url) {
    return supportedExtensions().contains(Text::lowercasedAscii(url.pathExtension()));
}

std::vector<FileUrl> AudioFileScanner::audioFiles(const std::vector<FileUrl>& items) { return files(scan(items)); }

std::vector<FileUrl> AudioFileScanner::files(const std::vector<ItemScan>& scans) {
    std::vector<FileUrl> result;
    for (const ItemScan& scanned : scans) result.insert(result.end(), scanned.files.begin(), scanned.files.end());
    return result;
}

std::vector<AudioFileScanner::ItemScan> AudioFileScanner::scan(const std::vector<FileUrl>& items) {
    std::vector<ItemScan> scans;
    scans.reserve(items.size());
    for (const FileUrl& item : items) {
        ItemScan& scanned = scans.emplace_back();
        scanned.item = item;
        const std::string path = item.path();
        std::error_code error;
        // Follows links, unlike the walk: a linked folder given directly is entered, one met
        // inside a folder is not.
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            scanned.kind = ItemScan::Kind::missing;
        } else if (fs::is_directory(status)) {
            scanned.kind = ItemScan::Kind::folder;
            // A folder that cannot be listed keeps the kind `folder` with no files, the same
            // result as a folder without audio.
            if (std::optional<std::vector<FileUrl>> below = audioFilesBelow(path)) scanned.files = std::move(*below);
        } else if (isAudio(item)) {
            scanned.kind = ItemScan::Kind::audioFile;
            scanned.files.push_back(item);
        } else if (PlaylistReader::isPlaylist(item)) {
            scanned.kind = ItemScan::Kind::playlist;
            PlaylistReader::Reading reading = PlaylistReader::read(item);
            scanned.failure = reading.failure;
            scanned.encoding = std::move(reading.encoding);
            for (const FileUrl& entry : reading.entries) {
                std::error_code entryError;
                // The extension is tested first, so each entry is counted once. With a.mp3
                // present, b.mp3 absent and c.txt absent, `files` gets a.mp3, `missing` is 1 and
                // `notAudio` is 1.
                if (!isAudio(entry)) ++scanned.notAudio;
                else if (!fs::exists(entry.path(), entryError)) ++scanned.missing;
                else scanned.files.push_back(entry);
            }
        } else {
            scanned.kind = ItemScan::Kind::other;
        }
    }
    return scans;
}

std::optional<AudioFileScanner::FolderScan> AudioFileScanner::scanFolder(const FileUrl& folder) {
    std::error_code error;
    // With an error code passed, a failed lookup returns false instead of throwing, so a missing
    // folder ends here too.
    if (!fs::is_directory(folder.path(), error)) return std::nullopt;
    FolderScan scan;
    std::optional<std::vector<FileUrl>> files = audioFilesBelow(folder.path(), &scan.unlisted);
    if (!files) return std::nullopt;
    scan.files = std::move(*files);
    return scan;
}
