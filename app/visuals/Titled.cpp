#include "app/visuals/Titled.h"

#include <QCoreApplication>

namespace {

QString translated(const char* text, const char* key = nullptr) { return QCoreApplication::translate("Titled", text, key); }

// The scene clock's push: keyed apart from other "Time" texts, shown as "Time".
QString timeTitle() { return translated("Time", "Visuals Time"); }

}  // namespace

QString Titled::title(LineTarget target) {
    switch (target.value) {
        case LineTarget::time: return timeTitle();
        case LineTarget::scale: return translated("Zoom");
        case LineTarget::amplitude: return translated("Amplitude");
        case LineTarget::frequency: return translated("Frequency");
        case LineTarget::phase: return translated("Phase");
        case LineTarget::rotation: return translated("Rotation");
        case LineTarget::pointSize: return translated("Size");
        case LineTarget::density: return translated("Density");
        case LineTarget::color: return translated("Color");
        case LineTarget::hue: return translated("Hue");
        case LineTarget::glow: return translated("Glow");
        case LineTarget::trail: return translated("Trail");
        case LineTarget::brightness: return translated("Brightness");
        case LineTarget::depth: return translated("Depth");
        case LineTarget::tilt: return translated("Tilt");
        case LineTarget::orbit: return translated("Orbit");
        case LineTarget::spin: return translated("Spin");
        case LineTarget::echo: return translated("Echo");
    }
    return {};
}

QString Titled::title(TerrainTarget target) {
    switch (target.value) {
        case TerrainTarget::height: return translated("Depth");
        case TerrainTarget::tilt: return translated("Tilt");
        case TerrainTarget::zoom: return translated("Zoom");
        case TerrainTarget::rotation: return translated("Rotation");
        case TerrainTarget::rows: return translated("Density");
        case TerrainTarget::lineWidth: return translated("Size");
        case TerrainTarget::color: return translated("Color");
        case TerrainTarget::hue: return translated("Hue");
        case TerrainTarget::glow: return translated("Glow");
        case TerrainTarget::brightness: return translated("Brightness");
    }
    return {};
}

QString Titled::title(UniverseTarget target) {
    switch (target.value) {
        case UniverseTarget::time: return timeTitle();
        case UniverseTarget::species: return translated("Species");
        case UniverseTarget::force: return translated("Force");
        case UniverseTarget::radius: return translated("Radius");
        case UniverseTarget::repulsion: return translated("Repulsion");
        case UniverseTarget::friction: return translated("Friction");
        case UniverseTarget::temperature: return translated("Temperature");
        case UniverseTarget::zoom: return translated("Zoom");
        case UniverseTarget::size: return translated("Size");
        case UniverseTarget::flow: return translated("Flow");
        case UniverseTarget::color: return translated("Color");
        case UniverseTarget::hue: return translated("Hue");
        case UniverseTarget::glow: return translated("Glow");
        case UniverseTarget::trail: return translated("Trail");
        case UniverseTarget::brightness: return translated("Brightness");
        case UniverseTarget::depth: return translated("Depth");
        case UniverseTarget::tilt: return translated("Tilt");
        case UniverseTarget::orbit: return translated("Orbit");
        case UniverseTarget::spin: return translated("Spin");
    }
    return {};
}

QString Titled::title(RouteSource source) {
    switch (source.value) {
        case RouteSource::kick: return translated("Kick");
        case RouteSource::lows: return translated("Lows");
        case RouteSource::mids: return translated("Mids");
        case RouteSource::highs: return translated("Highs");
    }
    return {};
}

QString Titled::title(RouteMotion motion, RouteSource source) {
    switch (motion.value) {
        case RouteMotion::push: return source == RouteSource::kick ? translated("Pulse") : translated("Follow");
        case RouteMotion::backAndForth: return translated("Back and Forth");
        case RouteMotion::startOver: return translated("Start Over");
    }
    return {};
}
