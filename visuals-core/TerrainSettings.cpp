/*
 * Computes the terrain settings a frame draws and converts the stored record to and from JSON.
 * Drawing applies the push routes to a copy, so the stored knobs stay as they are. One key table
 * serves writing and reading, which keeps the two in step, and both ways of reading share one
 * function that differs only in what happens to unreadable members.
 */
#include "visuals-core/TerrainSettings.h"

#include "visuals-core/DrawnKnob.h"
#include "visuals-core/SettingsJson.h"
#include "config/TextCase.h"

namespace {

using TerrainKnobKey = SettingsJson::KnobKey<TerrainSettings>;

// The knob fields, in field order.
const std::array<TerrainKnobKey, 11> terrainKnobKeys = {{
    {"tilt", &TerrainSettings::tilt},         {"distance", &TerrainSettings::distance},
    {"zoom", &TerrainSettings::zoom},         {"rotation", &TerrainSettings::rotation},
    {"peakHeight", &TerrainSettings::peakHeight}, {"rows", &TerrainSettings::rows},
    {"lineWidth", &TerrainSettings::lineWidth}, {"color", &TerrainSettings::color},
    {"hue", &TerrainSettings::hue},           {"glow", &TerrainSettings::glow},
    {"brightness", &TerrainSettings::brightness},
}};

}  // namespace

TerrainSettings TerrainSettings::drawn(const TerrainLook& look) const {
    auto p = [&](TerrainTarget target) { return push(routes, target, look.signals); };
    using DrawnKnob::additive;
    using DrawnKnob::relative;
    // Starting from a full copy carries distance, fit and routes over unpushed, as no line below
    // changes them.
    TerrainSettings d = *this;
    d.tilt = relative(tilt, p(TerrainTarget::tilt), 85);
    d.zoom = relative(zoom, p(TerrainTarget::zoom));
    // Rotation and hue wrap round, so their push is an added offset and not one relative to the
    // stored value.
    d.rotation = additive(rotation, p(TerrainTarget::rotation));
    d.peakHeight = relative(peakHeight, p(TerrainTarget::height));
    d.rows = relative(rows, p(TerrainTarget::rows), 200);
    d.lineWidth = relative(lineWidth, p(TerrainTarget::lineWidth));
    d.color = relative(color, p(TerrainTarget::color), 1);
    d.hue = additive(hue, p(TerrainTarget::hue));
    d.glow = relative(glow, p(TerrainTarget::glow), 1);
    d.brightness = relative(brightness, p(TerrainTarget::brightness));
    return d;
}

void to_json(Json& json, const TerrainSettings& settings) {
    json = Json::object();
    SettingsJson::writeKnobs<TerrainSettings>(json, terrainKnobKeys, settings);
    json["fit"] = settings.fit;
    json["routes"] = settings.routes;
}

namespace {

// The record's fields, leniently with `unread`, else as `from_json` reads them.
void readFields(const Json& json, TerrainSettings& settings, UnreadJson* unread) {
    SettingsJson::requireObject(json);
    // Reading into a fresh record gives absent keys their defaults, not the caller's old values,
    // and leaves `settings` untouched when a knob throws.
    TerrainSettings read;
    SettingsJson::readKnobs<TerrainSettings>(json, terrainKnobKeys, read, unread);
    // `false` makes an unreadable fit keep its default even without `unread`, where an unreadable
    // knob would fail the record.
    SettingsJson::readMember(json, "fit", unread, false, [&](const Json& fit) { TextCase::read(fit, read.fit); });
    SettingsJson::readRoutes(json, read.routes, unread);
    settings = std::move(read);
}

}  // namespace

void from_json(const Json& json, TerrainSettings& settings) { readFields(json, settings, nullptr); }

// A value that is no object still throws here, because that check runs before `unread` is used.
void readLeniently(const Json& json, TerrainSettings& settings, UnreadJson& unread) { readFields(json, settings, &unread); }
