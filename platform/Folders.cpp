/*
 * Works out folder paths from the environment, with fallbacks below `home()`. The music folder
 * takes one more step: `configuration()` says where user-dirs.dirs lies, and `userDirectory`
 * parses it line by line. `runtime` differs in that it inspects what is on disk, and hands its
 * fallback to `privateFolder`, which creates the folder if need be and throws unless it is closed
 * to others.
 */
#include "platform/Folders.h"

#include "platform/Files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace Folders {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// The quoted value of `NAME="…"` in user-dirs.dirs, with "$HOME" expanded; nullopt when the
// line does not hold a usable value.
std::optional<fs::path> userDirectory(const std::string& line, std::string_view name) {
    std::size_t i = line.find_first_not_of(" \t");
    // Only the start is compared here; the '=' demanded next is what refuses a longer name with
    // the same beginning. A line starting with '#' fails here too.
    if (i == std::string::npos || line.compare(i, name.size(), name) != 0) return std::nullopt;
    i = line.find_first_not_of(" \t", i + name.size());
    if (i == std::string::npos || line[i] != '=') return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"') return std::nullopt;
    std::string value;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (line[i] == '\\' && i + 1 < line.size()) {
            value.push_back(line[++i]);
        } else if (line[i] == '"') {
            closed = true;
            break;
        } else {
            value.push_back(line[i]);
        }
    }
    if (!closed) return std::nullopt;
    constexpr std::string_view homeVariable = "$HOME";
    // The name must end there or be followed by a slash: "$HOMEX/a" is not expanded, and is then
    // refused as it is not absolute.
    if (value.compare(0, homeVariable.size(), homeVariable) == 0 &&
        (value.size() == homeVariable.size() || value[homeVariable.size()] == '/')) {
        // Leading slashes must go, because joining an absolute path to `home()` would discard the
        // home part: "$HOME/Music" leaves "Music".
        std::string rest = value.substr(homeVariable.size());
        while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
        return rest.empty() ? home() : home() / rest;
    }
    if (!value.empty() && value.front() == '/') return fs::path(value);
    return std::nullopt;
}

}  // namespace

fs::path home() {
    const char* value = std::getenv("HOME");
    if (value && value[0] != '\0') return fs::path(value);
    // Holds the strings `entry` points to, so it must live until `pw_dir` has been copied into the
    // path.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // A user without an entry is no error: the call returns 0 and leaves `found` null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return fs::path(found->pw_dir);
    return fs::path("/");
}

fs::path music() {
    std::ifstream file(configuration() / "user-dirs.dirs");
    std::optional<fs::path> found;
    std::string line;
    while (std::getline(file, line)) {
        // An unusable line leaves an earlier value standing; a file that cannot be opened yields
        // no lines, hence the default.
        if (auto value = userDirectory(line, "XDG_MUSIC_DIR")) found = std::move(value);  // the last one wins, as in a shell
    }
    return found.value_or(home() / "Music");
}

fs::path configuration() { return absoluteVariable("XDG_CONFIG_HOME").value_or(home() / ".config"); }

fs::path caches() { return absoluteVariable("XDG_CACHE_HOME").value_or(home() / ".cache"); }

fs::path applicationSupport() { return absoluteVariable("XDG_DATA_HOME").value_or(home() / ".local" / "share"); }

fs::path runtime() {
    if (auto folder = absoluteVariable("XDG_RUNTIME_DIR")) {
        struct stat info {};
        // `lstat` does not follow a link, so a link in this place is passed over even when it
        // leads to a suitable folder.
        if (::lstat(folder->c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 0777) == 0700)
            return *folder;
    }
    return privateFolder(fs::path("/tmp") / ("ravelmint-" + std::to_string(::geteuid())));
}

// Mode 0700 passes; 0750 leaves 0050 under the mask and fails.
bool closedToOthers(const struct stat& info) { return info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0; }

fs::path privateFolder(const fs::path& folder) {
    // Creating first and asking afterwards leaves no gap between a check and the creation. A name
    // already taken is no failure yet: the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700);  // the umask may have taken some of the owner's bits
    } else if (errno != EEXIST) {
        // Kept at once, since building the message may overwrite errno.
        const int error = errno;
        throw Files::Failure(error == EACCES || error == EPERM || error == EROFS ? Files::Failure::Case::permission
                             : error == ENOENT                                  ? Files::Failure::Case::notFound
                                                                                : Files::Failure::Case::io,
                             error, "creating " + folder.string() + ": " + std::strerror(error));
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        const int error = errno;
        throw Files::Failure(Files::Failure::Case::io, error, "checking " + folder.string() + ": " + std::strerror(error));
    }
    if (!S_ISDIR(info.st_mode) || !closedToOthers(info))
        throw Files::Failure(Files::Failure::Case::permission, EPERM,
                             "the folder " + folder.string() + " is not a private folder of this user");
    return folder;
}

}  // namespace Folders
