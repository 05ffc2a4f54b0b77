#pragma once

// Builders of tag and container bytes for the tag tests: ID3v2 tags and frames, Vorbis
// comment blocks, FLAC metadata, RIFF and FORM chunks.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TagBytes {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes syncSafe(std::uint32_t value) {
    return bytes({int(value >> 21 & 0x7F), int(value >> 14 & 0x7F), int(value >> 7 & 0x7F), int(value & 0x7F)});
}
inline Bytes bigEndian32(std::uint32_t value) {
    return bytes({int(value >> 24 & 0xFF), int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF)});
}
inline Bytes littleEndian32(std::uint32_t value) {
    return bytes({int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF), int(value >> 24 & 0xFF)});
}

// One frame of a tag of the given major version (3 or 4).
inline Bytes frame(int version, std::string_view id, const Bytes& payload, int formatFlags = 0) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    return bytes(id) + (version == 4 ? syncSafe(size) : bigEndian32(size)) + bytes({0, formatFlags}) + payload;
}

// A text frame payload in ISO-8859-1 / UTF-8 style encodings: the encoding byte, then `text`.
inline Bytes text(std::string_view text, int encoding = 3) { return bytes({encoding}) + bytes(text); }

// A whole tag: header, `body` (frames, extended header…) and `padding` zero bytes.
inline Bytes tag(int version, const Bytes& body, int flags = 0, std::size_t padding = 0) {
    Bytes all = body;
    all.resize(body.size() + padding, 0);
    return bytes("ID3") + bytes({version, 0, flags}) + syncSafe(static_cast<std::uint32_t>(all.size())) + all;
}

// The body of a Vorbis comment block.
inline Bytes vorbisBody(std::initializer_list<std::string_view> comments, std::string_view vendor = "test") {
    Bytes out = littleEndian32(static_cast<std::uint32_t>(vendor.size())) + bytes(vendor) +
                littleEndian32(static_cast<std::uint32_t>(comments.size()));
    for (std::string_view c : comments) out = out + littleEndian32(static_cast<std::uint32_t>(c.size())) + bytes(c);
    return out;
}

// One FLAC metadata block.
inline Bytes flacBlock(int type, const Bytes& body, bool last = false) {
    const auto n = static_cast<std::uint32_t>(body.size());
    return bytes({(last ? 0x80 : 0) | type, int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}) + body;
}

inline Bytes streamInfo() { return flacBlock(0, Bytes(34, 0)); }

// One chunk with its pad byte; sizes little-endian for RIFF, big-endian for FORM.
inline Bytes chunk(std::string_view id, const Bytes& data, bool bigEndian) {
    const auto n = static_cast<std::uint32_t>(data.size());
    Bytes out = bytes(id) + (bigEndian ? bigEndian32(n) : littleEndian32(n)) + data;
    if (n % 2) out.push_back(0);
    return out;
}

inline Bytes riff(const Bytes& chunks) { return bytes("RIFF") + littleEndian32(4 + chunks.size()) + bytes("WAVE") + chunks; }
inline Bytes form(const Bytes& chunks) { return bytes("FORM") + bigEndian32(4 + chunks.size()) + bytes("AIFF") + chunks; }

inline void writeFile(const std::filesystem::path& path, const Bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

}  // namespace TagBytes
