/*
 * Decides a track's title, artist, genre, key, energy, tempo and rating from its raw tag fields.
 * read fetches the fields and interpret looks them up by name, passing each text to a parser that
 * answers nullopt when it is unusable. That answer lets interpret try a second source for key,
 * energy and rating. The comment is parsed once up front because it backs both key and energy.
 */
#include "tags/DARUrav.h"

#include "tags/TagRating.h"
#include "tags/TagReader.h"
#include "tags/TagText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace DARUrav {

namespace {

// One energy level in text form: a whole number 1 to 10 once spaces and tabs are trimmed
// (a line break is not trimmed and makes the text no number).
std::optional<std::int64_t> parseEnergy(std::string_view text) {
    const auto value = TagText::wholeNumber(TagText::trimmedSpacesAndTabs(text));
    if (!value || *value < 1 || *value > 10) return std::nullopt;
    return value;
}

std::optional<std::string_view> field(const TagFields& fields, const char* name) {
    const auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    // The view points into the map's own string, so it must not outlive `fields`.
    return std::string_view(found->second);
}

std::optional<std::string> nonEmpty(const TagFields& fields, const char* name) {
    const auto value = field(fields, name);
    if (!value || value->empty()) return std::nullopt;
    return std::string(*value);
}

std::optional<double> tempo(std::string_view text) {
    std::string dotted(text);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    const auto value = TagText::cNumber(dotted);
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!value || !(*value > 0)) return std::nullopt;
    return value;
}

bool startsWithEnergy(std::string_view part) {
    constexpr std::string_view word = "energy";
    if (part.size() < word.size()) return false;
    // The size test above is needed because this reads six characters of `part`. Only ASCII
    // capitals are lowered, independent of locale.
    return std::equal(word.begin(), word.end(), part.begin(), [](char w, char c) {
        return w == (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    });
}

}  // namespace

CommentReading parseComment(std::string_view comment) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= comment.size()) {
        // Without a further hyphen, find returns npos and min turns it into the end of the text.
        // The last part is then cut and start moves past the size, which ends the loop.
        const std::size_t hyphen = std::min(comment.find('-', start), comment.size());
        if (hyphen > start) parts.push_back(TagText::trimmedSpacesAndTabs(comment.substr(start, hyphen - start)));
        start = hyphen + 1;
    }

    CommentReading reading;
    for (std::string_view part : parts) {
        if (reading.key && reading.energy) break;
        if (!reading.key) {
            if (auto key = CamelotKey::parsing(part)) {
                reading.key = key;
                // A part taken as the key is not tried as an energy too; one that fails as a key
                // falls through to the energy test.
                continue;
            }
        }
        if (!reading.energy) {
            // "Energy 6" becomes " 6", whose space parseEnergy trims. A part that is no energy
            // leaves the member empty, so the next part gets its turn.
            if (startsWithEnergy(part)) part.remove_prefix(6);
            reading.energy = parseEnergy(part);
        }
    }
    return reading;
}

TrackTags interpret(const TagFields& fields) {
    TrackTags tags;
    tags.title = nonEmpty(fields, "TITLE");
    tags.artist = nonEmpty(fields, "ARTIST");
    tags.genre = nonEmpty(fields, "GENRE");

    const auto comment = field(fields, "COMMENT");
    const CommentReading fromComment = comment ? parseComment(*comment) : CommentReading{};

    if (const auto initialKey = field(fields, "INITIALKEY")) tags.key = CamelotKey::parsing(*initialKey);
    if (!tags.key) tags.key = fromComment.key;

    if (const auto energyLevel = field(fields, "ENERGYLEVEL")) tags.energy = parseEnergy(*energyLevel);
    if (!tags.energy) tags.energy = fromComment.energy;

    if (const auto bpm = field(fields, "BPM")) tags.bpm = tempo(*bpm);

    if (const auto popm = field(fields, "POPM")) tags.rating = TagRating::starsFromPopularimeter(*popm);
    if (!tags.rating) {
        if (const auto rating = field(fields, "RATING")) tags.rating = TagRating::starsFromVorbis(*rating);
    }
    return tags;
}

TrackTags read(const FileUrl& url) { return interpret(TagReader::readFields(url)); }

}  // namespace DARUrav
