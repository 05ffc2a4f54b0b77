/*
 * Numbers the spaces for JSON and back, and tells how many layers one draws. `allCases` must list
 * the cases in enum order, since `fromRawValue` uses the number as an index while `rawValue`
 * returns the enum value.
 */
#include "visuals-core/LineSpace.h"

#include "visuals-core/LineSettings.h"

const std::array<LineSpace, 8> LineSpace::allCases = {flat, stack, echo, sphere, cube, torus, relief, tesseract};

std::optional<LineSpace> LineSpace::fromRawValue(std::int64_t rawValue) {
    // Both ends are checked while the number is still signed, as −1 cast to an index would be
    // huge.
    if (rawValue < 0 || rawValue >= static_cast<std::int64_t>(allCases.size())) return std::nullopt;
    return allCases[static_cast<std::size_t>(rawValue)];
}

int LineSpace::layers() const { return value == echo ? LineSettings::echoLayers : 1; }

void to_json(Json& json, const LineSpace& space) { json = space.rawValue(); }

void from_json(const Json& json, LineSpace& space) {
    const std::int64_t number = JsonCoding::decodeAs<std::int64_t>(json, "space");
    const auto named = LineSpace::fromRawValue(number);
    if (!named) throw JsonCoding::Failure(JsonCoding::Failure::Case::unknownCase, std::to_string(number) + " names no line space");
    space = *named;
}
