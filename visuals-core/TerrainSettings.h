#pragma once

#include "visuals-core/ClosedRange.h"
#include "visuals-core/Route.h"
#include "visuals-core/ScreenFit.h"
#include "visuals-core/TerrainLook.h"
#include "visuals-core/TerrainTarget.h"
#include "config/JsonCoding.h"

#include <vector>

class UnreadJson;

// What the user sets for the terrain visual (rows of ridgelines over a field lifted by the
// camera image), saved as JSON under "terrainLines" on every change. Knobs are 32-bit floats;
// angles are in degrees. Stored values are not bounded; `drawn` caps what it draws.
struct TerrainSettings {
    float tilt = 50;           // degrees, camera elevation above the field
    float distance = 5.5f;     // camera distance from the field's centre; also sets the fog
    float zoom = 1.03f;        // scale of the framed view
    float rotation = 0;        // degrees, direction of the ridge rows
    float peakHeight = 0.35f;  // height reached by the brightest image points
    ScreenFit fit = ScreenFit::fill;
    float rows = 90;           // ridge rows; the last, fractional one fades in
    float lineWidth = 1.25f;   // pixels at an output height of 1080
    float color = 0.6f;        // amount of colour against white
    float hue = 0;             // degrees, base hue
    float glow = 0.4f;         // strength of the glow
    float brightness = 1.2f;   // light of the lines
    std::vector<Route<TerrainTarget>> routes = TerrainTarget::defaultRoutes();

    static constexpr ClosedRange<float> tiltRange{8, 85};
    static constexpr ClosedRange<float> distanceRange{1.5f, 15};
    static constexpr ClosedRange<float> zoomRange{0.4f, 3};
    static constexpr ClosedRange<float> rotationRange{0, 180};
    static constexpr ClosedRange<float> peakHeightRange{0, 2};
    static constexpr ClosedRange<float> rowsRange{16, 200};
    static constexpr ClosedRange<float> lineWidthRange{0.5f, 4};
    static constexpr ClosedRange<float> hueRange{0, 360};
    static constexpr ClosedRange<float> brightnessRange{0.2f, 2.5f};

    // The defaults, with this run's default routes: two records made in one run are equal.
    TerrainSettings() = default;

    // The settings drawn in the frame of `look`: this record's pushes from the look's signals
    // added to the angles (not wrapped) and scaling the other knobs, capped at tilt 85,
    // rows 200, colour and glow 1 (no lower bounds); distance, fit and routes unchanged. A knob
    // whose pushed value is not finite is drawn unpushed. Called on the glided settings.
    TerrainSettings drawn(const TerrainLook& look) const;

    bool operator==(const TerrainSettings&) const = default;
};

// All thirteen keys always: knobs as numbers, "fit" as its name, "routes" as route objects.
void to_json(Json& json, const TerrainSettings& settings);
// Starts from the defaults. Throws JsonCoding::Failure for a value that is no object or a
// knob that is no number within the float range. Knobs are taken as they are; an unreadable
// "fit" keeps `fill`; "routes" as `decodeRoutes`.
void from_json(const Json& json, TerrainSettings& settings);
// Field by field, as the stored record is read back: as `from_json`, but nothing in an object
// fails it. A member that cannot be read (a knob that is no number within the float range, a
// "fit" naming no case) keeps its default and is kept in `unread`, and so is every route entry
// that is no route, and a "routes" that is no list. Throws JsonCoding::Failure only for a
// value that is no object.
void readLeniently(const Json& json, TerrainSettings& settings, UnreadJson& unread);
