/*
 * Works out the settings a frame is drawn with and carries the record to and from JSON. Writing
 * and reading go through one table of key names and knob fields, so a knob cannot be saved under
 * one name and looked for under another. Strict and lenient reading share `readFields` and differ
 * only in whether an `UnreadJson` is handed to it.
 */
#include "visuals-core/UniverseSettings.h"

#include "visuals-core/DrawnKnob.h"
#include "visuals-core/SettingsJson.h"
#include "config/TextCase.h"

#include <algorithm>
#include <cmath>

namespace {

using UniverseKnobKey = SettingsJson::KnobKey<UniverseSettings>;

// The knob fields, in field order.
const std::array<UniverseKnobKey, 22> universeKnobKeys = {{
    {"particles", &UniverseSettings::particles},     {"species", &UniverseSettings::species},
    {"force", &UniverseSettings::force},             {"radius", &UniverseSettings::radius},
    {"repulsion", &UniverseSettings::repulsion},     {"friction", &UniverseSettings::friction},
    {"temperature", &UniverseSettings::temperature}, {"speed", &UniverseSettings::speed},
    {"zoom", &UniverseSettings::zoom},               {"size", &UniverseSettings::size},
    {"flow", &UniverseSettings::flow},               {"flowScale", &UniverseSettings::flowScale},
    {"color", &UniverseSettings::color},             {"hue", &UniverseSettings::hue},
    {"spread", &UniverseSettings::spread},           {"glow", &UniverseSettings::glow},
    {"trail", &UniverseSettings::trail},             {"brightness", &UniverseSettings::brightness},
    {"depth", &UniverseSettings::depth},             {"tilt", &UniverseSettings::tilt},
    {"orbit", &UniverseSettings::orbit},             {"spin", &UniverseSettings::spin},
}};

}  // namespace

int UniverseSettings::speciesCount() const {
    // Written as a negated comparison so that a value that is not a number also gives 2: `species
    // > 2` is false for it, and it never reaches the integer cast.
    if (!(species > 2)) return 2;
    // The cap comes before the cast, so even an infinite value converts safely. 2.4 gives 2, 2.5
    // gives 3 and 40 gives 12.
    return static_cast<int>(std::round(std::min(species, 12.0f)));
}

UniverseSettings UniverseSettings::drawn(const UniverseLook& look) const {
    auto p = [&](UniverseTarget target) { return push(routes, target, look.signals); };
    using DrawnKnob::additive;
    using DrawnKnob::relative;
    // The copy is what carries over the fields not assigned below; a new knob stays unpushed until
    // it gets its own line. Each line reads the knob from this record and not from `d`, so the
    // order of the lines does not matter.
    UniverseSettings d = *this;
    d.species = relative(species, p(UniverseTarget::species), 12);
    d.force = relative(force, p(UniverseTarget::force));
    d.radius = relative(radius, p(UniverseTarget::radius), 0.2f);
    d.repulsion = relative(repulsion, p(UniverseTarget::repulsion));
    d.friction = relative(friction, p(UniverseTarget::friction));
    // Knobs that rest at 0 by default, such as this one, take their push as an addition, since
    // scaling a 0 would leave it at 0.
    d.temperature = additive(temperature, p(UniverseTarget::temperature));
    d.zoom = relative(zoom, p(UniverseTarget::zoom));
    d.size = relative(size, p(UniverseTarget::size));
    d.flow = additive(flow, p(UniverseTarget::flow), 1);
    d.color = relative(color, p(UniverseTarget::color), 1);
    d.hue = additive(hue, p(UniverseTarget::hue));
    d.glow = relative(glow, p(UniverseTarget::glow), 1);
    d.trail = additive(trail, p(UniverseTarget::trail), 0.9f);
    d.brightness = relative(brightness, p(UniverseTarget::brightness));
    d.depth = relative(depth, p(UniverseTarget::depth), 1.5f);
    // Tilt runs to both sides of 0, so it is the one knob here given a lower bound besides the
    // upper one.
    d.tilt = relative(tilt, p(UniverseTarget::tilt), 80, -80);
    d.orbit = additive(orbit, p(UniverseTarget::orbit));
    d.spin = relative(spin, p(UniverseTarget::spin));
    return d;
}

void to_json(Json& json, const UniverseSettings& settings) {
    // Drops whatever the value held before, so no stale key survives, such as a "rules" from a
    // record that had a seed.
    json = Json::object();
    JsonCoding::putOptional(json, "rules", settings.rules);
    SettingsJson::writeKnobs<UniverseSettings>(json, universeKnobKeys, settings);
    json["space"] = settings.space;
    json["routes"] = settings.routes;
}

namespace {

// The record's fields, leniently with `unread`, else as `from_json` reads them.
void readFields(const Json& json, UniverseSettings& settings, UnreadJson* unread) {
    SettingsJson::requireObject(json);
    // Members are collected in a fresh record, which holds the defaults for whatever is not read.
    UniverseSettings read;
    SettingsJson::readMember(json, "rules", unread, true,
                             [&](const Json& rules) { read.rules = JsonCoding::decodeAs<std::uint64_t>(rules, "rules"); });
    SettingsJson::readKnobs<UniverseSettings>(json, universeKnobKeys, read, unread);
    SettingsJson::readMember(json, "space", unread, false, [&](const Json& space) { TextCase::read(space, read.space); });
    SettingsJson::readRoutes(json, read.routes, unread);
    // Reached only when nothing above has thrown, so a failed read leaves the caller's record as
    // it was.
    settings = std::move(read);
}

}  // namespace

void from_json(const Json& json, UniverseSettings& settings) { readFields(json, settings, nullptr); }

void readLeniently(const Json& json, UniverseSettings& settings, UnreadJson& unread) { readFields(json, settings, &unread); }
