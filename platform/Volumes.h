#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The mounted volumes of the running system, as the importers need them: which volume a file
// lies on, and where a volume known only by its name (as other systems record it, for
// example "/Volumes/NAME") is mounted here.
namespace Volumes {

// The mount points listed in /proc/self/mountinfo, in the order listed; empty when it cannot
// be read.
std::vector<std::filesystem::path> mountPoints();

// The mount points of a mountinfo text (the fifth field of each line, with the kernel's octal
// escapes such as "\040" decoded). Lines that are too short are skipped.
std::vector<std::filesystem::path> parseMountInfo(std::string_view text);

// The volume that holds `path`: of `mounts`, the one that is the longest whole-component
// prefix of the path with symbolic links resolved. Nothing when no mount point matches (for
// example for a relative path or an empty mount list).
std::optional<std::filesystem::path> volumeOf(const std::filesystem::path& path,
                                              const std::vector<std::filesystem::path>& mounts);
std::optional<std::filesystem::path> volumeOf(const std::filesystem::path& path);

// The folders where a volume called `name` may be mounted, in order of preference: each of
// `mounts` whose last component is `name` (this covers /media/USER/NAME, /run/media/USER/NAME
// and /mnt/NAME), then "/Volumes/NAME"; without repeats. Empty for a name that cannot be a
// folder name (empty, ".", ".." or holding "/").
std::vector<std::filesystem::path> foldersNamed(std::string_view name,
                                                const std::vector<std::filesystem::path>& mounts);
std::vector<std::filesystem::path> foldersNamed(std::string_view name);

// Where paths that another system wrote lie on this one, for readers that resolve many of
// them: the mount table is read once, when a path first needs it. One thread at a time.
class Lookup {
public:
    // Over the running system's mount table.
    Lookup() = default;
    // Over `mounts` in place of the running system's.
    explicit Lookup(std::vector<std::filesystem::path> mounts) : mounts_(std::move(mounts)) {}

    // The mount points (`mountPoints()` unless given), read on first use.
    const std::vector<std::filesystem::path>& mounts();

    // `path` as it is found here. A path that exists, or that names no volume of another
    // system, stays as written. An absolute "/Volumes/NAME/rest" (how a Mac writes a path on
    // the drive NAME) that does not exist becomes the first existing "FOLDER/rest" of the
    // folders where NAME may be mounted (`foldersNamed`), else stays as written.
    std::string located(const std::string& path);

private:
    std::optional<std::vector<std::filesystem::path>> mounts_;
};

}  // namespace Volumes
