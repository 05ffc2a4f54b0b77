/*
 * Maps set files to ids relative to the sets folder and back. `of` compares path components and
 * derives id, name and group from those below the folder; `url` splits an id and appends its
 * pieces to the folder. The JSON functions carry the derived fields as they are.
 */
#include "remote/RemoteSet.h"

#include <vector>

namespace {

// Joins with a slash between components only; an empty range gives an empty text.
std::string joined(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
    std::string text;
    for (auto it = first; it != last; ++it) {
        if (it != first) text.push_back('/');
        text += *it;
    }
    return text;
}

// The name before its last dot, as `FileUrl::pathExtension` reads extensions: a leading or
// trailing dot starts none ("Friday.late.rvm" → "Friday.late", ".rvm" stays).
std::string withoutExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

}  // namespace

std::optional<RemoteSet> RemoteSet::of(const FileUrl& url, const FileUrl& folder) {
    const std::vector<std::string> folderComponents = pathComponents(folder.standardized().path());
    const std::vector<std::string> components = pathComponents(url.standardized().path());
    const std::size_t n = folderComponents.size();
    // The folder itself is refused too, so at least one component is left for the name.
    if (components.size() <= n) return std::nullopt;
    // Comparing whole components keeps a folder "Sets" from matching a sibling "Sets2", as a text
    // prefix would.
    for (std::size_t i = 0; i < n; ++i)
        if (components[i] != folderComponents[i]) return std::nullopt;

    const auto below = components.begin() + static_cast<std::ptrdiff_t>(n);
    RemoteSet set;
    // For "Club/Friday late.rvm" below the folder, the id is that text, the name "Friday late" and
    // the group "Club"; a file directly in the folder has no group.
    set.id = joined(below, components.end());
    set.name = withoutExtension(components.back());
    if (components.size() - n > 1) set.group = joined(below, components.end() - 1);
    return set;
}

std::optional<FileUrl> RemoteSet::url(std::string_view id, const FileUrl& folder) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Empty pieces are kept: an empty id or a leading, trailing or doubled slash yields one, and
    // the check below then refuses the id.
    while (true) {
        const std::size_t slash = id.find('/', start);
        pieces.push_back(id.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Every piece is checked before any is appended; a ".." would otherwise step out of the
    // folder.
    for (std::string_view piece : pieces)
        if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
    FileUrl url = folder;
    for (std::string_view piece : pieces) url = url.appending(piece);
    return url;
}

void to_json(Json& json, const RemoteSet& set) {
    json = Json::object();
    json["id"] = set.id;
    json["name"] = set.name;
    JsonCoding::putOptional(json, "group", set.group);
}

void from_json(const Json& json, RemoteSet& set) {
    set.id = JsonCoding::required<std::string>(json, "id");
    set.name = JsonCoding::required<std::string>(json, "name");
    set.group = JsonCoding::optional<std::string>(json, "group");
}
