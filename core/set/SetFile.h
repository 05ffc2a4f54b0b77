#pragma once

#include "config/JsonCoding.h"
#include "set/SetEntry.h"
#include "set/SetFolder.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What one set file holds: the format version, the set tempo (absent while automatic), the
// entries in set order and, for a set that follows a folder, the folder link. Written by the
// set document, the sets folder and the library model; read by them and by the track search.
// `==` decides whether a save is needed: URLs compare by their exact text.
struct SetFile {
    static constexpr std::int64_t currentVersion = 1;
    // The largest file read as a set: a set of ten thousand entries takes some 4 MB.
    static constexpr std::uint64_t maxBytes = 64 * 1024 * 1024;

    // The one failure of its own: a file that decoded whole but has another version.
    class Failure : public std::runtime_error {
    public:
        enum class Case { unsupportedVersion };
        Failure(Case c, std::int64_t version);
        Case failureCase;
        std::int64_t version;  // the version found in the file
    };

    std::int64_t version = currentVersion;
    std::optional<double> bpm;        // beats per minute; absent: automatic tempo
    std::vector<SetEntry> entries;
    std::optional<SetFolder> folder;  // absent for an ordinary set

    // The file's bytes: pretty-printed JSON, keys in ascending order at every level, absent
    // values left out, slashes unescaped, UUIDs upper case, integral numbers without a
    // fraction. Throws JsonCoding::Failure(notFinite) for a tempo that is not finite.
    std::string encoded() const;

    // Reads a file's bytes. Throws JsonCoding::Failure when the text is not JSON, a required
    // key ("version", "entries", or one of a present folder's) is missing or a value has the
    // wrong type; then Failure(unsupportedVersion) when the whole object decoded but its
    // version is not `currentVersion`. Unknown keys are ignored.
    static SetFile decode(std::string_view data);

    bool operator==(const SetFile&) const = default;
};

void to_json(Json& json, const SetFile& file);
void from_json(const Json& json, SetFile& file);
