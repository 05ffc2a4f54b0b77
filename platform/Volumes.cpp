/*
 * Reads the kernel's mount table and answers two questions from it: which mount point holds a
 * path, and where a path under /Volumes lies on this system. The table's text is first cut into a
 * list of mount points, and both answers are worked out from such a list, so a caller can pass its
 * own. The overloads without a list read the table again on each call, while Lookup keeps the
 * first list it gets.
 */
#include "platform/Volumes.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The kernel writes space, tab, newline and backslash in mount points as "\" and three octal
// digits.
std::string unescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            // The first digit stops at 3 so that the value fits in a byte: \377 is 255. For \040
            // the sum is 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three such digits
            // is copied as it stands.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Whether `prefix` equals `path` or is a parent folder of it, component by component.
bool isPrefix(const fs::path& prefix, const fs::path& path) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q) {
        if (q->empty()) continue;  // the empty last component of a trailing slash
        // Whole components are compared, so /media/usb does not match /media/usb2/a.wav although
        // the text begins the same.
        if (p == path.end() || *p != *q) return false;
        ++p;
    }
    return true;
}

std::size_t componentCount(const fs::path& path) {
    return static_cast<std::size_t>(std::count_if(path.begin(), path.end(), [](const fs::path& c) { return !c.empty(); }));
}

}  // namespace

std::vector<fs::path> Volumes::parseMountInfo(std::string_view text) {
    std::vector<fs::path> mounts;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        // Fields: mount id, parent id, major:minor, root, mount point, …
        std::size_t field = 0, pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && line[pos] == ' ') ++pos;
            if (pos >= line.size()) break;
            std::size_t end = line.find(' ', pos);
            if (end == std::string_view::npos) end = line.size();
            // Counted from zero, this is the fifth field. A space inside a mount point is still
            // \040 here, so decoding must come after the split.
            if (field == 4) {
                mounts.emplace_back(unescapeMountField(line.substr(pos, end - pos)));
                break;
            }
            ++field;
            pos = end;
        }
    }
    return mounts;
}

std::vector<fs::path> Volumes::mountPoints() {
    std::ifstream file("/proc/self/mountinfo");
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return parseMountInfo(text.str());
}

std::optional<fs::path> Volumes::volumeOf(const fs::path& path, const std::vector<fs::path>& mounts) {
    if (!path.is_absolute()) return std::nullopt;
    std::error_code error;
    // The path need not exist: the leading part that does has its links resolved, and the rest is
    // only normalised.
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) resolved = path.lexically_normal();
    const fs::path* best = nullptr;
    for (const fs::path& mount : mounts) {
        if (!mount.is_absolute() || !isPrefix(mount, resolved)) continue;
        // The root directory counts as a component, so / has 1 and /media/usb has 3, and the
        // deeper mount wins. At equal depth the one listed first stays.
        if (best == nullptr || componentCount(mount) > componentCount(*best)) best = &mount;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::optional<fs::path> Volumes::volumeOf(const fs::path& path) { return volumeOf(path, mountPoints()); }

std::vector<fs::path> Volumes::foldersNamed(std::string_view name, const std::vector<fs::path>& mounts) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return {};
    std::vector<fs::path> folders;
    auto add = [&](const fs::path& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    for (const fs::path& mount : mounts) {
        // The root mount has an empty filename, which cannot match because an empty name was
        // refused above.
        if (mount.filename() == name) add(mount);
    }
    add(fs::path("/Volumes") / std::string(name));
    return folders;
}

std::vector<fs::path> Volumes::foldersNamed(std::string_view name) { return foldersNamed(name, mountPoints()); }

const std::vector<fs::path>& Volumes::Lookup::mounts() {
    // An empty list counts as read too. Volumes mounted after this first read go unseen by this
    // object.
    if (!mounts_) mounts_ = mountPoints();
    return *mounts_;
}

std::string Volumes::Lookup::located(const std::string& path) {
    constexpr std::string_view prefix = "/Volumes/";
    if (!path.starts_with(prefix)) return path;
    std::error_code error;
    if (fs::exists(path, error)) return path;
    const std::size_t slash = path.find('/', prefix.size());
    if (slash == std::string::npos) return path;  // the volume itself
    // In /Volumes/USB/a/b.mp3 the prefix is 9 long and the next slash is at 12, so the name is USB
    // and the rest is /a/b.mp3.
    const std::string_view name = std::string_view(path).substr(prefix.size(), slash - prefix.size());
    const std::string_view rest = std::string_view(path).substr(slash);
    for (const fs::path& folder : foldersNamed(name, mounts())) {
        std::string candidate = folder.string() + std::string(rest);
        if (candidate != path && fs::exists(candidate, error)) return candidate;
    }
    return path;
}
