#pragma once

#include "visuals-core/ClosedRange.h"
#include "visuals-core/Route.h"
#include "visuals-core/UniverseLook.h"
#include "visuals-core/UniverseSpace.h"
#include "visuals-core/UniverseTarget.h"
#include "config/JsonCoding.h"

#include <cstdint>
#include <optional>
#include <vector>

class UnreadJson;

// What the user sets for the universe visual (a box of particles of several species drawn to
// and pushed from each other by a rule table), saved as JSON under "universeSettings" on every
// change. Knobs are 32-bit floats; angles are in degrees. Stored values are not bounded;
// `drawn` caps what it draws.
struct UniverseSettings {
    std::optional<std::uint64_t> rules;  // a fixed rule seed; absent: the rules follow the tracks
    float particles = 32768;             // particles simulated (rounded up)
    float species = 10;                  // see `speciesCount`
    float force = 0.115f;                // strength of the rule forces
    float radius = 0.16f;                // interaction radius (the box is 1 high)
    float repulsion = 0.03f;             // close-range repulsion distance
    float friction = 40;                 // velocity damping per second of simulation
    float temperature = 0;               // random jitter
    float speed = 0.25f;                 // simulation speed
    float zoom = 0.8f;                   // camera zoom
    float size = 1;                      // particle size, thousandths of the box height
    float flow = 0;                      // strength of the flow field
    float flowScale = 2.5f;              // scale of the flow field
    float color = 1;                     // amount of colour against white
    float hue = 0;                       // degrees, base hue
    float spread = 0.65f;                // spread of hues over the species
    float glow = 0.35f;                  // strength of the glow
    float trail = 0;                     // persistence of the light trail
    float brightness = 1.85f;            // light of the particles
    UniverseSpace space = UniverseSpace::flat;
    float depth = 1;                     // depth of the box relative to its height, in the volume space
    float tilt = 20;                     // degrees, camera tilt
    float orbit = 0;                     // degrees, camera orbit angle
    float spin = 6;                      // degrees per second, turning speed of the orbit
    std::vector<Route<UniverseTarget>> routes = UniverseTarget::defaultRoutes();

    static constexpr ClosedRange<float> particlesRange{4096, 32768};
    static constexpr ClosedRange<float> speciesRange{2, 12};
    static constexpr ClosedRange<float> forceRange{0.005f, 0.25f};
    static constexpr ClosedRange<float> radiusRange{0.03f, 0.2f};
    static constexpr ClosedRange<float> repulsionRange{0.005f, 0.08f};
    static constexpr ClosedRange<float> frictionRange{1, 40};
    static constexpr ClosedRange<float> temperatureRange{0, 5};
    static constexpr ClosedRange<float> speedRange{0.25f, 2};
    static constexpr ClosedRange<float> zoomRange{0.5f, 4};
    static constexpr ClosedRange<float> sizeRange{1, 12};
    static constexpr ClosedRange<float> flowScaleRange{0.5f, 12};
    static constexpr ClosedRange<float> hueRange{0, 360};
    static constexpr ClosedRange<float> brightnessRange{0.2f, 2.5f};
    static constexpr ClosedRange<float> depthRange{0.25f, 1.5f};
    static constexpr ClosedRange<float> tiltRange{-80, 80};
    static constexpr ClosedRange<float> orbitRange{-180, 180};
    static constexpr ClosedRange<float> spinRange{-60, 60};

    // The defaults, with this run's default routes: two records made in one run are equal.
    UniverseSettings() = default;

    // The number of species the renderer and the rule tables work with: 2 for `species` of 2
    // or less, else `species` capped at 12 and rounded half away from zero (2 … 12).
    int speciesCount() const;

    // The settings drawn in the frame of `look`: this record's pushes from the look's signals
    // added to temperature, flow, hue, trail and orbit and scaling the other knobs, capped
    // at species 12, radius 0.2, flow, colour and glow 1, trail 0.9, depth 1.5 and tilt
    // −80 … 80 (no other bounds); rules, particles, speed, flow scale, spread, space and routes
    // unchanged, and `time` not applied (the scene speeds the simulation with it). A knob whose
    // pushed value is not finite is drawn unpushed. Called on the glided settings.
    UniverseSettings drawn(const UniverseLook& look) const;

    bool operator==(const UniverseSettings&) const = default;
};

// Every key but "rules" always ("rules" only when a seed is fixed, as an integer); knobs as
// numbers, "space" as its name, "routes" as route objects.
void to_json(Json& json, const UniverseSettings& settings);
// Starts from the defaults. Throws JsonCoding::Failure for a value that is no object, a
// "rules" that is no whole number within 0 … 2^64 − 1, or a knob that is no number within the
// float range. Knobs are taken as they are; an unreadable "space" keeps `flat`; "routes" as
// `decodeRoutes`.
void from_json(const Json& json, UniverseSettings& settings);
// Field by field, as the stored record is read back: as `from_json`, but nothing in an object
// fails it. A member that cannot be read (a "rules" that is no seed, a knob that is no number
// within the float range, a "space" naming no case) keeps its default and is kept in
// `unread`, and so is every route entry that is no route, and a "routes" that is no list.
// Throws JsonCoding::Failure only for a value that is no object.
void readLeniently(const Json& json, UniverseSettings& settings, UnreadJson& unread);
