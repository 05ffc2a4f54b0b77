#pragma once

#include "visuals-core/ClosedRange.h"
#include "visuals-core/Float2.h"
#include "visuals-core/LineFormula.h"
#include "visuals-core/LineFraming.h"
#include "visuals-core/LineLook.h"
#include "visuals-core/LineSpace.h"
#include "visuals-core/LineTarget.h"
#include "visuals-core/Route.h"
#include "visuals-core/ScreenFit.h"
#include "config/JsonCoding.h"

#include <optional>
#include <vector>

class UnreadJson;

// What the user sets for the lines visual, saved as JSON under "lineSettings" on every change
// (walking routes change it every frame they move). Knobs are 32-bit floats; angles are in
// degrees. Stored values are not bounded: only `pointSize` is clamped on reading, and the
// formula caps what it draws.
struct LineSettings {
    std::optional<int> sketch;  // a fixed sketch 0 … 19 for every track; absent: each track's own
    float frequency = 1;        // of the sketches' wave terms
    float phase = 0;            // degrees, of the wave terms
    float amplitude = 1;        // of the wave terms
    float scale = 0.65f;        // size of the picture in the output
    float rotation = 0;         // degrees
    float pointSize = 0.25f;    // point diameter factor
    float density = 1;          // share of the sketch's points drawn
    float speed = 0.5f;         // speed of the scene clock
    float color = 0.6f;         // amount of colour against white
    float hue = 0;              // degrees, base hue
    float glow = 0.5f;          // strength of the glow
    float trail = 0.3f;         // share of light kept per sixtieth of a second
    float brightness = 1.5f;    // light of the points
    ScreenFit fit = ScreenFit::fit;
    LineSpace space = LineSpace::flat;
    float depth = 0.6f;         // how far the points leave the plane in a space
    float tilt = 25;            // degrees, of a space towards the viewer
    float orbit = 0;            // degrees, turn of a space about its vertical axis
    float spin = 10;            // degrees per second added to the orbit
    float echo = 0.3f;          // time step between the layers of the echo space
    std::vector<Route<LineTarget>> routes = LineTarget::defaultRoutes();

    static constexpr ClosedRange<float> frequencyRange{0.25f, 3};
    static constexpr ClosedRange<float> phaseRange{-180, 180};
    static constexpr ClosedRange<float> amplitudeRange{0.25f, 2};
    static constexpr ClosedRange<float> scaleRange{0.1f, 2.5f};
    static constexpr ClosedRange<float> rotationRange{-180, 180};
    static constexpr ClosedRange<float> pointSizeRange{0.25f, 2};
    static constexpr ClosedRange<float> densityRange{0.1f, 1};
    static constexpr ClosedRange<float> speedRange{0.25f, 2};
    static constexpr ClosedRange<float> hueRange{0, 360};
    static constexpr ClosedRange<float> trailRange{0, 0.9f};
    static constexpr ClosedRange<float> brightnessRange{0.2f, 2.5f};
    static constexpr ClosedRange<float> depthRange{0, 1.5f};
    static constexpr ClosedRange<float> tiltRange{-80, 80};
    static constexpr ClosedRange<float> orbitRange{-180, 180};
    static constexpr ClosedRange<float> spinRange{-60, 60};
    static constexpr ClosedRange<float> echoRange{0.05f, 1};

    // Layers of the echo space.
    static constexpr int echoLayers = 6;

    // The defaults, with this run's default routes: two records made in one run are equal.
    LineSettings() = default;

    // The knobs drawn in the frame of `look`: this record's pushes on each knob from the
    // look's signals, added to the angles and the trail and scaling the others, then capped
    // (colour, glow and density at most 1, trail 0.9, depth 1.5, tilt −80 … 80; nothing else).
    // A knob whose pushed value is not finite is drawn unpushed. Called on the glided settings.
    LineFormula formula(const LineLook& look) const;

    // How much of the previous frame's light the trail keeps, and the brightening of new
    // points that makes a steady point settle at the same light at any frame rate.
    struct TrailLight {
        float kept = 0;
        float exposure = 1;
        bool operator==(const TrailLight&) const = default;
    };

    // For a trail share t (limited to 0 … 0.9) kept per sixtieth of a second over a frame of
    // `seconds` (at most 0.25; 0 or less counts as a sixtieth): kept = t^e with e = 60 ×
    // seconds, exposure = (1 − kept) / (1 − t).
    static TrailLight trailLight(float trail, double seconds);
    // The same with this record's `trail`.
    TrailLight trailLight(double seconds) const;

    // Clip-space units per canvas unit (x, y) that frame `content` (its half size at least 40
    // per axis) in an output of `width` × `height` pixels by this record's `fit`: `fit` fills
    // 0.9 of the view on the axis that reaches it first and shows all of the content, `fill`
    // fills 0.9 on the other axis and may cut the content, both with one pixel scale;
    // `stretch` fills 0.9 on both axes and distorts.
    Float2 clipPerCanvasPixel(const LineFraming::Bounds& content, float width, float height) const;

    bool operator==(const LineSettings&) const = default;
};

// Every key but "sketch" always ("sketch" only when a sketch is fixed); knobs as numbers,
// "fit" as its name, "space" as its number, "routes" as route objects. A knob that is not
// finite makes `JsonCoding::write` refuse the result.
void to_json(Json& json, const LineSettings& settings);
// Starts from the defaults. Throws JsonCoding::Failure for a value that is no object, a
// "sketch" that is no whole number in the 64-bit range, or a knob that is no number within
// the float range. A sketch outside 0 … 19 reads as absent, "pointSize" is clamped to
// 0.25 … 2, other knobs are taken as they are; an unreadable "fit" or "space" keeps its
// default; "routes" as `decodeRoutes`.
void from_json(const Json& json, LineSettings& settings);
// Field by field, as the stored record is read back: as `from_json`, but nothing in an object
// fails it. A member that cannot be read (a "sketch" that is no whole number, a knob that is
// no number within the float range, a "fit" or "space" naming no case) keeps its default and
// is kept in `unread`, and so is every route entry that is no route, and a "routes" that is
// no list. Throws JsonCoding::Failure only for a value that is no object.
void readLeniently(const Json& json, LineSettings& settings, UnreadJson& unread);
