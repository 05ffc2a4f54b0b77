#pragma once

#include "config/FileUrl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// Small helpers for writing playlist fixtures and comparing results by path.
namespace PlaylistFiles {

inline void write(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

inline void touch(const std::filesystem::path& file) { write(file, ""); }

inline std::vector<std::string> paths(const std::vector<FileUrl>& urls) {
    std::vector<std::string> result;
    for (const FileUrl& url : urls) result.push_back(url.path());
    return result;
}

inline FileUrl folderUrl(const std::filesystem::path& folder) { return FileUrl::fromPath(folder.string(), true); }

inline FileUrl fileUrl(const std::filesystem::path& file) { return FileUrl::fromPath(file.string()); }

// A tag-length-payload record: four tag letters, the payload length as 32-bit big-endian.
inline std::string record(std::string_view tag, std::string_view payload) {
    std::string out(tag);
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    out += payload;
    return out;
}

// Latin 1 text (one byte a character) as UTF-16 big-endian.
inline std::string utf16be(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

// A byte-order mark followed by Latin 1 text as UTF-16 little-endian.
inline std::string utf16le(std::string_view mark, std::string_view ascii) {
    std::string out(mark);
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

}  // namespace PlaylistFiles
