/*
 * Converts the lines' settings record to and from JSON. One table pairs each knob's key with its
 * field and serves both directions, so a knob listed there is written and read alike. Both readers
 * run through `readFields`, where a null `unread` selects the strict reading; it fills a fresh
 * record and hands it over only at the end.
 */
#include "visuals-core/LineSettings.h"

#include "visuals-core/LineSketch.h"
#include "visuals-core/SettingsJson.h"
#include "config/TextCase.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace {

using LineKnobKey = SettingsJson::KnobKey<LineSettings>;

// The knob fields, in field order.
const std::array<LineKnobKey, 18> lineKnobKeys = {{
    {"frequency", &LineSettings::frequency}, {"phase", &LineSettings::phase},
    {"amplitude", &LineSettings::amplitude}, {"scale", &LineSettings::scale},
    {"rotation", &LineSettings::rotation},   {"pointSize", &LineSettings::pointSize},
    {"density", &LineSettings::density},     {"speed", &LineSettings::speed},
    {"color", &LineSettings::color},         {"hue", &LineSettings::hue},
    {"glow", &LineSettings::glow},           {"trail", &LineSettings::trail},
    {"brightness", &LineSettings::brightness}, {"depth", &LineSettings::depth},
    {"tilt", &LineSettings::tilt},           {"orbit", &LineSettings::orbit},
    {"spin", &LineSettings::spin},           {"echo", &LineSettings::echo},
}};

// The sketch a stored "sketch" fixes: a whole number 0 … 19 names one; any other whole number,
// however far beyond the 64-bit range, leaves every track its own. Throws `wrongType` for a
// value that is no whole number.
std::optional<int> fixedSketch(const Json& value) {
    // Compares in the number's own type before narrowing: 4294967299 cast to a 32-bit int first
    // would turn into 3 and name a sketch.
    const auto named = [](auto number) -> std::optional<int> {
        if (number >= 0 && number < static_cast<decltype(number)>(LineSketch::all.size())) return static_cast<int>(number);
        return std::nullopt;
    };
    // `is_number_integer` is also true for unsigned values, so these are asked for first and are
    // not read through a signed type.
    if (value.is_number_unsigned()) return named(value.get<std::uint64_t>());
    if (value.is_number_integer()) return named(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 3.0 names sketch 3, 1e300 is whole but names none, and 2.5 falls through to the throw.
        // The finite test is needed because the truncation of infinity equals infinity.
        if (std::isfinite(number) && std::trunc(number) == number) return named(number);
    }
    JsonCoding::throwWrongType("sketch", "expected a whole number");
}

}  // namespace

void to_json(Json& json, const LineSettings& settings) {
    json = Json::object();
    JsonCoding::putOptional(json, "sketch", settings.sketch);
    SettingsJson::writeKnobs<LineSettings>(json, lineKnobKeys, settings);
    json["fit"] = settings.fit;
    json["space"] = settings.space;
    json["routes"] = settings.routes;
}

namespace {

// The record's fields, leniently with `unread`, else as `from_json` reads them.
void readFields(const Json& json, LineSettings& settings, UnreadJson* unread) {
    SettingsJson::requireObject(json);
    // Members missing from the object keep the defaults, not what `settings` held before, and a
    // throw on the way leaves `settings` untouched.
    LineSettings read;
    SettingsJson::readMember(json, "sketch", unread, true, [&](const Json& sketch) { read.sketch = fixedSketch(sketch); });
    SettingsJson::readKnobs<LineSettings>(json, lineKnobKeys, read, unread);
    // Clamped only once the knobs are read: a stored 0.1 becomes 0.25 and a stored 5 becomes 2.
    read.pointSize = LineSettings::pointSizeRange.clamp(read.pointSize);
    SettingsJson::readMember(json, "fit", unread, false, [&](const Json& fit) { TextCase::read(fit, read.fit); });
    SettingsJson::readMember(json, "space", unread, false, [&](const Json& space) { read.space = space.get<LineSpace>(); });
    SettingsJson::readRoutes(json, read.routes, unread);
    settings = std::move(read);
}

}  // namespace

void from_json(const Json& json, LineSettings& settings) { readFields(json, settings, nullptr); }

void readLeniently(const Json& json, LineSettings& settings, UnreadJson& unread) { readFields(json, settings, &unread); }
