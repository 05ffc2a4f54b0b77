/*
 * Builds, checks and edits file URLs held as one percent-encoded text. Paths are cut and joined
 * while still encoded, because an encoded slash inside a name would otherwise turn into a
 * separator; decoding comes last, when a plain path or name is handed out. pathStart and pathEnd
 * locate the path inside the text on each call, and the other members build on them. Edits return
 * a new URL and leave the original unchanged.
 */
#include "config/FileUrl.h"

#include "platform/PercentEncoding.h"
#include "platform/Text.h"

#include <filesystem>
#include <vector>

namespace {

constexpr std::string_view scheme = "file://";

// The encoded path with every trailing slash removed, except for the root itself.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

FileUrl FileUrl::fromPath(std::string_view absolutePath, bool isDirectory) {
    std::string path(absolutePath);
    // A relative path is resolved against the process's working directory at the time of the call.
    if (path.empty() || path.front() != '/') path = std::filesystem::absolute(std::filesystem::path(path)).string();
    std::string text = std::string(scheme) + PercentEncoding::encodePath(path);
    if (isDirectory && text.back() != '/') text.push_back('/');
    return FileUrl(std::move(text));
}

std::optional<FileUrl> FileUrl::parse(std::string_view text) {
    if (text.size() < scheme.size() || !Text::equalsIgnoringAsciiCase(text.substr(0, scheme.size()), scheme)) return std::nullopt;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    }
    // The search starts behind the scheme, whose own slashes would otherwise match. The host is
    // whatever lies before the slash found.
    const std::size_t slash = text.find('/', scheme.size());
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = text.substr(scheme.size(), slash - scheme.size());
    if (!host.empty() && !Text::equalsIgnoringAsciiCase(host, "localhost")) return std::nullopt;
    return FileUrl(std::string(text));
}

// Without a path this is the end of the text, so encodedPath becomes empty instead of cutting out
// of range.
std::size_t FileUrl::pathStart() const {
    if (text_.size() < scheme.size()) return text_.size();
    const std::size_t slash = text_.find('/', scheme.size());
    return slash == std::string::npos ? text_.size() : slash;
}

std::size_t FileUrl::pathEnd() const {
    // Only a literal "?" or "#" ends the path; one that belongs to a name must be percent-encoded.
    const std::size_t end = text_.find_first_of("?#", pathStart());
    return end == std::string::npos ? text_.size() : end;
}

// The view points into this URL's text, so it must not outlive the object or be taken from a
// temporary.
std::string_view FileUrl::encodedPath() const {
    const std::size_t start = pathStart();
    return std::string_view(text_).substr(start, pathEnd() - start);
}

// Drops any query and fragment, unlike standardized, which carries them over.
FileUrl FileUrl::withEncodedPath(std::string_view encodedPath) const {
    std::string text = text_.substr(0, pathStart());
    if (text.empty()) text = scheme;
    text += encodedPath;
    return FileUrl(std::move(text));
}

std::string FileUrl::path() const { return PercentEncoding::decode(withoutTrailingSlashes(encodedPath())); }

bool FileUrl::hasDirectoryPath() const {
    const std::string_view path = encodedPath();
    return !path.empty() && path.back() == '/';
}

// Works on the text alone, without looking at the disk or following links. "/a/./b//../c" becomes
// "/a/c", and a ".." at the root has no effect.
FileUrl FileUrl::standardized() const {
    const std::string_view path = encodedPath();
    std::vector<std::string_view> kept;
    bool endsAsDirectory = hasDirectoryPath();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        const bool isLast = end == path.size();
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            // A path that ends in ".." or "." names a directory, so "/a/b/.." becomes "/a/" with
            // its slash.
            if (isLast) endsAsDirectory = true;
        } else if (segment == ".") {
            if (isLast) endsAsDirectory = true;
        } else if (!segment.empty()) {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string result = "/";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result.push_back('/');
        result += kept[i];
    }
    if (endsAsDirectory && !kept.empty()) result.push_back('/');
    std::string text = text_.substr(0, pathStart());
    if (text.empty()) text = scheme;
    text += result;
    text += text_.substr(pathEnd());
    return FileUrl(std::move(text));
}

// Composition runs after decoding, since percent escapes would hide the characters from it.
std::string FileUrl::standardizedPath() const { return Text::composed(standardized().path()); }

std::string FileUrl::lastPathComponent() const {
    const std::string_view path = withoutTrailingSlashes(encodedPath());
    if (path == "/") return "/";
    const std::size_t slash = path.rfind('/');
    // Cutting before decoding keeps a name such as "a%2Fb" in one piece.
    return PercentEncoding::decode(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FileUrl::pathExtension() const {
    const std::string name = lastPathComponent();
    const std::size_t dot = name.rfind('.');
    // A leading or final dot starts no extension: ".profile" and "a." both give an empty text,
    // while "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name == "/") return "";
    return name.substr(dot + 1);
}

// The result keeps its final slash: "/a/b" and "/a/b/" both give "/a/", and the root stays the
// root.
FileUrl FileUrl::deletingLastPathComponent() const {
    const std::string_view path = withoutTrailingSlashes(encodedPath());
    const std::size_t slash = path.rfind('/');
    if (path.size() <= 1 || slash == std::string_view::npos) return withEncodedPath("/");
    return withEncodedPath(path.substr(0, slash + 1));
}

// Expects a plain, unencoded component. "/a" and "/a/" give the same result, because exactly one
// slash is placed between the two parts.
FileUrl FileUrl::appending(std::string_view component, bool isDirectory) const {
    std::string path(encodedPath());
    if (path.empty() || path.back() != '/') path.push_back('/');
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    path += PercentEncoding::encodePath(component);
    if (isDirectory && path.back() != '/') path.push_back('/');
    return withEncodedPath(path);
}

// Compares paths, not files on disk: a trailing slash, a query or a "localhost" host makes no
// difference, but a hard link under another name counts as a different file.
bool FileUrl::isSameFile(const FileUrl& other) const { return standardizedPath() == other.standardizedPath(); }

void to_json(Json& json, const FileUrl& url) { json = url.text(); }

void from_json(const Json& json, FileUrl& url) {
    if (!json.is_string()) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "a file URL must be a string");
    auto parsed = FileUrl::parse(json.get_ref<const std::string&>());
    if (!parsed) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "not a file URL: " + json.get<std::string>());
    url = std::move(*parsed);
}

// Empty pieces are skipped, so "/a//b/" gives "a" and "b". Nothing is decoded, and "." and ".."
// are returned like other names.
std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}
