#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A track's rating: a whole number of stars from 0 (not rated) to 3, and its conversions to
// and from the two ways tags store a rating: the rating byte of an ID3v2 popularimeter (POPM)
// frame (MP3, WAV, AIFF) and the Vorbis comment RATING (FLAC). Reading folds the scales other
// tagging programs write into 0 to 3 stars; writing stores one fixed value per star count, so
// a written value reads back as the stars it was written for. Pure functions.
namespace TagRating {

struct StarRange {
    std::int64_t lowerBound;
    std::int64_t upperBound;
    constexpr bool contains(std::int64_t stars) const { return stars >= lowerBound && stars <= upperBound; }
};

// The valid ratings, 0...3.
inline constexpr StarRange stars{0, 3};

// The POPM rating byte written for 0, 1, 2 and 3 stars.
inline constexpr std::array<std::uint8_t, 4> popularimeterBytes{0, 1, 64, 128};

// The RATING comment value written for 1 to 3 stars ("20", "40", "60"); nothing for 0 stars,
// which is written by having no RATING comment, and for values outside the range.
std::optional<std::string> vorbisValue(std::int64_t stars);

// The next rating of the cycle 0, 1, 2, 3, 0: below 3 gives the value plus 1, 3 or more gives 0.
std::int64_t next(std::int64_t after);

// The stars of a popularimeter byte given as decimal text ("0" to "255", an optional sign,
// nothing else): 0 → 0, 1-31 → 1, 32-95 → 2, 96-255 → 3. Nothing for any other text.
std::optional<std::int64_t> starsFromPopularimeter(std::string_view text);

// The stars of a RATING comment value: a C-notation number ("," read as "."), taken as a 0-5
// scale up to 5, a 0-100 scale up to 100 and a popularimeter byte above that. Nothing for
// negative values, not-a-number, surrounding white space or anything that is not a number.
std::optional<std::int64_t> starsFromVorbis(std::string_view text);

}  // namespace TagRating
