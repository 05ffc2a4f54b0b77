#include "visuals-core/LineSettings.h"

#include "visuals-core/LineSketch.h"
#include "visuals-core/SettingsJson.h"
#include "visuals-core/TextCase.h"

#include <cstdint>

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

}  // namespace

void to_json(Json& json, const LineSettings& settings) {
    json = Json::object();
    JsonCoding::putOptional(json, "sketch", settings.sketch);
    SettingsJson::writeKnobs<LineSettings>(json, lineKnobKeys, settings);
    json["fit"] = settings.fit;
    json["space"] = settings.space;
    json["routes"] = settings.routes;
}

void from_json(const Json& json, LineSettings& settings) {
    SettingsJson::requireObject(json);
    LineSettings read;
    // A whole number that names no sketch leaves every track its own.
    const auto sketch = JsonCoding::optional<std::int64_t>(json, "sketch");
    if (sketch && *sketch >= 0 && *sketch < static_cast<std::int64_t>(LineSketch::all.size())) read.sketch = static_cast<int>(*sketch);
    SettingsJson::readKnobs<LineSettings>(json, lineKnobKeys, read);
    read.pointSize = LineSettings::pointSizeRange.clamp(read.pointSize);
    if (auto fit = TextCase::readLeniently<ScreenFit>(json, "fit")) read.fit = *fit;
    if (const Json* space = JsonCoding::member(json, "space")) {
        try {
            read.space = space->get<LineSpace>();
        } catch (const JsonCoding::Failure&) {
            // an unreadable space keeps the flat default
        }
    }
    SettingsJson::readRoutes(json, read.routes);
    settings = std::move(read);
}
