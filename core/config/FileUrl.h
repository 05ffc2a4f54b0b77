#pragma once

#include "config/JsonCoding.h"

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file URL kept as text ("file:///Music/My%20Set.rvm").
//
// The text is stored exactly as it was made or parsed, so a URL read from a file is written
// back unchanged and `==` compares that text. Files are identified by `isSameFile` (or the
// key `standardizedPath`), which looks at the decoded, standardized path instead, so two
// spellings of one path ("/a/./b", "/a//b", "/a/b") name the same file.
//
// Only local file URLs exist here: "file:///path" or "file://localhost/path". The path part
// ends at a "?" or "#", which an encoded path never holds.
class FileUrl {
public:
    FileUrl() = default;

    // "file://" + the percent-encoded absolute path; a directory URL ends with "/".
    static FileUrl fromPath(std::string_view absolutePath, bool isDirectory = false);

    // The URL of `text` when it is a local file URL (scheme "file", empty host or "localhost",
    // absolute path); nullopt otherwise. The text is kept as given.
    static std::optional<FileUrl> parse(std::string_view text);

    // The stored text, unchanged.
    const std::string& text() const { return text_; }

    // The percent-decoded path, without a trailing slash except for the root "/".
    std::string path() const;

    // True when the path part of the text ends with "/".
    bool hasDirectoryPath() const;

    // The same URL with "." and ".." segments resolved and empty segments dropped; ".." at
    // the root stays at the root. Escapes, host spelling and the directory slash are kept.
    FileUrl standardized() const;

    // The key under which files are compared: the decoded path of `standardized()` in
    // canonical composed form, so canonically equivalent spellings give the same key.
    std::string standardizedPath() const;

    // The decoded last path component ("/" for the root).
    std::string lastPathComponent() const;

    // The decoded extension of the last component without the dot; "" when there is none
    // (also for names like ".hidden" or "name.").
    std::string pathExtension() const;

    // The directory URL of the parent folder; the root's parent is the root.
    FileUrl deletingLastPathComponent() const;

    // This URL with `component` (plain text, encoded here) added as a last path component;
    // a directory URL when `isDirectory`.
    FileUrl appending(std::string_view component, bool isDirectory = false) const;

    // Whether both URLs name the same file: equal `standardizedPath()`.
    bool isSameFile(const FileUrl& other) const;

    bool operator==(const FileUrl&) const = default;
    auto operator<=>(const FileUrl&) const = default;

private:
    explicit FileUrl(std::string text) : text_(std::move(text)) {}
    std::size_t pathStart() const;  // index of the path's leading "/"
    std::size_t pathEnd() const;    // index of "?", "#" or the end
    std::string_view encodedPath() const;
    FileUrl withEncodedPath(std::string_view encodedPath) const;

    std::string text_;
};

// The URL text; decoding throws JsonCoding::Failure(wrongType) for anything but a local
// file URL.
void to_json(Json& json, const FileUrl& url);
void from_json(const Json& json, FileUrl& url);

// The non-empty "/"-separated components of a path ("/a//b/" gives "a", "b"), for comparing
// where standardized paths lie.
std::vector<std::string> pathComponents(std::string_view path);

template <>
struct std::hash<FileUrl> {
    std::size_t operator()(const FileUrl& url) const noexcept { return std::hash<std::string>{}(url.text()); }
};
