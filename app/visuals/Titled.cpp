/*
 * Maps each knob target, music signal and route motion to the title shown for it, translated at
 * the time of the call. The overloads switch on the value and hand an English text to one helper,
 * which looks it up under the context `Titled`; a value with no case gives an empty string.
 * Because the context is shared, targets of different visuals with the same text share one
 * translation. The scene clock's title alone carries a key as well.
 */
#include "app/visuals/Titled.h"

#include <QCoreApplication>

namespace {

// `text` is both what is looked up and the fallback: without a translation it comes back as it
// stands, so rewording it here cuts it off from its existing translations. `key` tells apart
// entries with equal text.
QString titledText(const char* text, const char* key = nullptr) { return QCoreApplication::translate("Titled", text, key); }

// The scene clock's push: keyed apart from other "Time" texts, shown as "Time".
QString timeTitle() { return titledText("Time", "Visuals Time"); }

}  // namespace

// Titles need not match the names in the code: `scale` reads "Zoom" and `pointSize` reads "Size".
QString Titled::title(LineTarget target) {
    switch (target.value) {
        case LineTarget::time: return timeTitle();
        case LineTarget::scale: return titledText("Zoom");
        case LineTarget::amplitude: return titledText("Amplitude");
        case LineTarget::frequency: return titledText("Frequency");
        case LineTarget::phase: return titledText("Phase");
        case LineTarget::rotation: return titledText("Rotation");
        case LineTarget::pointSize: return titledText("Size");
        case LineTarget::density: return titledText("Density");
        case LineTarget::color: return titledText("Color");
        case LineTarget::hue: return titledText("Hue");
        case LineTarget::glow: return titledText("Glow");
        case LineTarget::trail: return titledText("Trail");
        case LineTarget::brightness: return titledText("Brightness");
        case LineTarget::depth: return titledText("Depth");
        case LineTarget::tilt: return titledText("Tilt");
        case LineTarget::orbit: return titledText("Orbit");
        case LineTarget::spin: return titledText("Spin");
        case LineTarget::echo: return titledText("Echo");
    }
    // Reached by a value that matches no case, as the switch has no `default`.
    return {};
}

// `height` reads "Depth", `rows` "Density" and `lineWidth` "Size", the same words the line targets
// use for `depth`, `density` and `pointSize`, so a change to one text should consider both.
QString Titled::title(TerrainTarget target) {
    switch (target.value) {
        case TerrainTarget::height: return titledText("Depth");
        case TerrainTarget::tilt: return titledText("Tilt");
        case TerrainTarget::zoom: return titledText("Zoom");
        case TerrainTarget::rotation: return titledText("Rotation");
        case TerrainTarget::rows: return titledText("Density");
        case TerrainTarget::lineWidth: return titledText("Size");
        case TerrainTarget::color: return titledText("Color");
        case TerrainTarget::hue: return titledText("Hue");
        case TerrainTarget::glow: return titledText("Glow");
        case TerrainTarget::brightness: return titledText("Brightness");
    }
    return {};
}

// Shares `timeTitle` with the line targets, so both clocks are translated by the same entry.
QString Titled::title(UniverseTarget target) {
    switch (target.value) {
        case UniverseTarget::time: return timeTitle();
        case UniverseTarget::species: return titledText("Species");
        case UniverseTarget::force: return titledText("Force");
        case UniverseTarget::radius: return titledText("Radius");
        case UniverseTarget::repulsion: return titledText("Repulsion");
        case UniverseTarget::friction: return titledText("Friction");
        case UniverseTarget::temperature: return titledText("Temperature");
        case UniverseTarget::zoom: return titledText("Zoom");
        case UniverseTarget::size: return titledText("Size");
        case UniverseTarget::flow: return titledText("Flow");
        case UniverseTarget::color: return titledText("Color");
        case UniverseTarget::hue: return titledText("Hue");
        case UniverseTarget::glow: return titledText("Glow");
        case UniverseTarget::trail: return titledText("Trail");
        case UniverseTarget::brightness: return titledText("Brightness");
        case UniverseTarget::depth: return titledText("Depth");
        case UniverseTarget::tilt: return titledText("Tilt");
        case UniverseTarget::orbit: return titledText("Orbit");
        case UniverseTarget::spin: return titledText("Spin");
    }
    return {};
}

QString Titled::title(RouteSource source) {
    switch (source.value) {
        case RouteSource::kick: return titledText("Kick");
        case RouteSource::lows: return titledText("Lows");
        case RouteSource::mids: return titledText("Mids");
        case RouteSource::highs: return titledText("Highs");
    }
    return {};
}

// `source` matters for a push alone: on `kick` it reads "Pulse", on `lows`, `mids` or `highs`
// "Follow". The other two motions read the same on each signal.
QString Titled::title(RouteMotion motion, RouteSource source) {
    switch (motion.value) {
        case RouteMotion::push: return source == RouteSource::kick ? titledText("Pulse") : titledText("Follow");
        case RouteMotion::backAndForth: return titledText("Back and Forth");
        case RouteMotion::startOver: return titledText("Start Over");
    }
    return {};
}
