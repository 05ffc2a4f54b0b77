/*
 * Folds the rating scales found in tags into 0 to 3 stars. Both readers parse their text with
 * TagText and give nothing when that fails. Bytes and RATING values above 100 then go through the
 * same thresholds.
 */
#include "tags/TagRating.h"

#include "tags/TagText.h"

#include <algorithm>
#include <cmath>

namespace TagRating {

namespace {

// Stars of a popularimeter byte 0 to 255. The thresholds cut the byte range into five steps
// as other programs write them; the three highest all fold into 3 stars.
std::int64_t starsOfByte(std::int64_t byte) {
    if (byte == 0) return 0;
    constexpr std::array<std::int64_t, 4> thresholds{32, 96, 160, 224};
    const auto reached = std::count_if(thresholds.begin(), thresholds.end(), [&](std::int64_t t) { return byte >= t; });
    // Byte 1 reaches no threshold and gives 1 star, 64 reaches one and gives 2, and 255 reaches
    // four, capped at 2, and gives 3.
    return std::min<std::int64_t>(reached, 2) + 1;
}

}  // namespace

std::optional<std::string> vorbisValue(std::int64_t stars) {
    if (stars < 1 || stars > TagRating::stars.upperBound) return std::nullopt;
    return std::to_string(stars * 20);
}

std::int64_t next(std::int64_t after) { return after < 3 ? after + 1 : 0; }

std::optional<std::int64_t> starsFromPopularimeter(std::string_view text) {
    const auto byte = TagText::wholeNumber(text);
    if (!byte || *byte < 0 || *byte > 255) return std::nullopt;
    return starsOfByte(*byte);
}

std::optional<std::int64_t> starsFromVorbis(std::string_view text) {
    std::string dotted(text);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    const auto value = TagText::cNumber(dotted);
    if (!value || std::isnan(*value) || *value < 0) return std::nullopt;
    if (*value <= 5) return std::min<std::int64_t>(static_cast<std::int64_t>(std::round(*value)), 3);
    // Halves round up: 50 / 20 = 2.5 gives 3 stars, 29 / 20 = 1.45 gives 1.
    if (*value <= 100) return std::min<std::int64_t>(static_cast<std::int64_t>(std::round(*value / 20)), 3);
    // The cap comes before the cast because infinity has no integer value.
    return starsOfByte(static_cast<std::int64_t>(std::trunc(std::min(*value, 255.0))));
}

}  // namespace TagRating
