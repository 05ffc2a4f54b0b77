#include "platform/FileBookmark.h"

#include "platform/Volumes.h"

#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Layout of bookmark data, all numbers little-endian 32-bit:
//   header: "book", total size, a version word, header size; the data area follows the header.
//   data area: its first word is the offset of the first table of contents.
//   table of contents (offsets relative to the data area): size, 0xfffffffe, id, offset of
//     the next table (0 for none), entry count, then per entry: key, item offset, reserved.
//   item: payload length, type, payload. Strings are type 0x0101 (UTF-8); arrays are 0x0601
//     with a payload of item offsets.
constexpr std::uint32_t tocMagic = 0xfffffffe;
constexpr std::uint32_t pathKey = 0x1004;
constexpr std::uint32_t stringType = 0x0101;
constexpr std::uint32_t arrayType = 0x0601;
constexpr std::size_t maxTables = 64;

std::optional<std::uint32_t> word(std::string_view bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// The type and payload of the item at `offset` in the data area starting at `base`.
std::optional<std::pair<std::uint32_t, std::string_view>> item(std::string_view bytes, std::size_t base, std::uint32_t offset) {
    const std::size_t start = base + offset;
    const auto length = word(bytes, start);
    const auto type = word(bytes, start + 4);
    if (!length || !type) return std::nullopt;
    const std::size_t payload = start + 8;
    if (bytes.size() - payload < *length) return std::nullopt;
    return std::make_pair(*type, bytes.substr(payload, *length));
}

std::optional<std::string> pathFromComponents(std::string_view bytes, std::size_t base, std::uint32_t offset) {
    const auto array = item(bytes, base, offset);
    if (!array || array->first != arrayType) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i + 4 <= array->second.size(); i += 4) {
        const auto element = item(bytes, base, *word(array->second, i));
        if (!element || element->first != stringType) return std::nullopt;
        const std::string_view component = element->second;
        if (component.empty() || component.find('\0') != std::string_view::npos) return std::nullopt;
        path += '/';
        path += component;
    }
    if (path.empty()) return std::string(1, '/');
    return path;
}

}  // namespace

std::optional<std::string> FileBookmark::recordedPath(std::string_view data) {
    if (data.size() < 16 || data.substr(0, 4) != "book") return std::nullopt;
    const auto headerSize = word(data, 12);
    if (!headerSize || *headerSize < 16 || *headerSize >= data.size()) return std::nullopt;
    const std::size_t base = *headerSize;

    auto tableOffset = word(data, base);
    std::set<std::uint32_t> seen;
    while (tableOffset && *tableOffset != 0 && seen.size() < maxTables && seen.insert(*tableOffset).second) {
        const std::size_t table = base + *tableOffset;
        if (word(data, table + 4) != tocMagic) return std::nullopt;
        const auto count = word(data, table + 16);
        if (!count) return std::nullopt;
        for (std::uint32_t i = 0; i < *count; ++i) {
            const std::size_t entry = table + 20 + std::size_t{12} * i;
            const auto key = word(data, entry);
            const auto offset = word(data, entry + 4);
            if (!key || !offset) return std::nullopt;
            if (*key == pathKey) return pathFromComponents(data, base, *offset);
        }
        tableOffset = word(data, table + 12);
    }
    return std::nullopt;
}

std::optional<fs::path> FileBookmark::resolve(std::string_view data) {
    const auto recorded = recordedPath(data);
    if (!recorded) return std::nullopt;
    const auto exists = [](const fs::path& candidate) {
        std::error_code error;
        return fs::exists(candidate, error);
    };
    const fs::path path(*recorded);
    if (exists(path)) return path;

    // "/Volumes/NAME/rest": the same volume may be mounted elsewhere here.
    constexpr std::string_view volumes = "/Volumes/";
    if (!recorded->starts_with(volumes)) return std::nullopt;
    const std::string_view rest = std::string_view(*recorded).substr(volumes.size());
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    const std::string_view inside = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    for (const fs::path& folder : Volumes::foldersNamed(name)) {
        fs::path candidate = inside.empty() ? folder : folder / std::string(inside);
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}
