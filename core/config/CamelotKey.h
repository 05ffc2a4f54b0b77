#pragma once

#include "config/JsonCoding.h"
#include "platform/BinaryPropertyList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A musical key as a position on the Camelot wheel: a number from 1 to 12 and a mode letter,
// A for minor and B for major ("8A" is A minor). A minor key and its relative major share a
// number, and each step round the wheel is a fifth.
//
// Every key the program reads (tags, detected keys, drag payloads) goes through `parsing`,
// which accepts both the Camelot form ("8A", "08a", "8 A") and musical names ("Am", "F#",
// "Ebmaj"). A plain value: copy and compare freely on any thread.
struct CamelotKey {
    enum class Mode { minor, major };

    std::int64_t number = 1;    // 1 to 12 when built here; decoding keeps whatever was stored
    Mode mode = Mode::minor;

    // The key of a pitch class (0 = C … 11 = B) in a mode. Requires 0 <= pitchClass <= 11.
    static CamelotKey fromPitchClass(int pitchClass, Mode mode);

    // The key written in `text`, in Camelot form or as a musical name, after trimming white
    // space and line breaks from both ends; nullopt when it is neither.
    static std::optional<CamelotKey> parsing(std::string_view text);

    // The pitch class of the key's tonic, 0 to 11 (also for a stored number outside 1 to 12).
    int pitchClass() const;
    // "8A", "12B".
    std::string description() const;
    // The key's musical name: "Am", "Db", "C#m".
    std::string musicalName() const;

    // "A" for minor, "B" for major.
    static std::string_view rawValue(Mode mode);
    // The mode whose letter is exactly `text` ("A" or "B", case-sensitive).
    static std::optional<Mode> modeFromRawValue(std::string_view text);

    bool operator==(const CamelotKey&) const = default;

private:
    static std::optional<CamelotKey> parseCamelot(std::string_view text);
    static std::optional<CamelotKey> parseMusical(std::string_view text);
};

// {"number": 8, "mode": "A"}; both keys are required, and a mode other than "A" or "B"
// throws JsonCoding::Failure(unknownCase). The number is not range-checked.
void to_json(Json& json, const CamelotKey& key);
void from_json(const Json& json, CamelotKey& key);

// The same two keys in a property-list dictionary.
BinaryPropertyList::Value toPropertyList(const CamelotKey& key);
void fromPropertyList(const BinaryPropertyList::Value& value, CamelotKey& key);

template <>
struct std::hash<CamelotKey> {
    std::size_t operator()(const CamelotKey& key) const noexcept {
        const std::size_t h = std::hash<std::int64_t>{}(key.number);
        const std::size_t letter = std::hash<char>{}(key.mode == CamelotKey::Mode::minor ? 'A' : 'B');
        return h ^ (letter + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};
