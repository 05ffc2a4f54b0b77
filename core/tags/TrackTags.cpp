/*
 * Converts a track's tag values to and from a JSON object. Encoding starts from an empty object
 * and hands each field to a helper for optional values. Decoding looks up each key separately, so
 * their order in the input is irrelevant, and the first value of the wrong type ends it with an
 * exception.
 */
#include "tags/TrackTags.h"

#include <cmath>

namespace {

const Json* presentMember(const Json& object, std::string_view key) { return JsonCoding::member(object, key); }

std::optional<std::string> text(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) JsonCoding::throwWrongType(key, "expected text");
    return value->get<std::string>();
}

// A whole number: an integer, or a floating-point number with an integral value in range.
std::optional<std::int64_t> wholeNumber(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_integer()) {
        // The library keeps large positive integers as unsigned, and reading 9223372036854775808
        // as signed would wrap to a negative number, so it is rejected first.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            JsonCoding::throwWrongType(key, "number out of range");
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // The upper bound is exclusive because the literal rounds to 2^63, one past the largest
        // result, and casting it would be undefined. 5.0 gives 5; 5.5, NaN and the infinities fall
        // through to the throw.
        if (std::trunc(number) == number && number >= -9.2233720368547758e18 && number < 9.2233720368547758e18)
            return static_cast<std::int64_t>(number);
    }
    JsonCoding::throwWrongType(key, "expected a whole number");
}

std::optional<double> number(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) JsonCoding::throwWrongType(key, "expected a number");
    return value->get<double>();
}

}  // namespace

void to_json(Json& json, const TrackTags& tags) {
    json = Json::object();
    JsonCoding::putOptional(json, "title", tags.title);
    JsonCoding::putOptional(json, "artist", tags.artist);
    JsonCoding::putOptional(json, "genre", tags.genre);
    JsonCoding::putOptional(json, "key", tags.key);
    JsonCoding::putOptional(json, "energy", tags.energy);
    JsonCoding::putOptional(json, "bpm", tags.bpm);
    JsonCoding::putOptional(json, "rating", tags.rating);
}

void from_json(const Json& json, TrackTags& tags) {
    if (!json.is_object()) JsonCoding::throwWrongType("TrackTags", "expected an object");
    // Decoding into a fresh value leaves `tags` untouched if a field throws, and clears old
    // members whose keys are absent.
    TrackTags decoded;
    decoded.title = text(json, "title");
    decoded.artist = text(json, "artist");
    decoded.genre = text(json, "genre");
    decoded.key = JsonCoding::optional<CamelotKey>(json, "key");
    decoded.energy = wholeNumber(json, "energy");
    decoded.bpm = number(json, "bpm");
    decoded.rating = wholeNumber(json, "rating");
    tags = std::move(decoded);
}
