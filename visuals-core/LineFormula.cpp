/*
 * Works out the knob values one frame of the lines is drawn with. `formula` takes each setting,
 * gets its push from the routes and the look's signals, and combines the two under the knob's
 * caps. The subscript operator reads the finished values back by target.
 */
#include "visuals-core/LineFormula.h"

#include "visuals-core/DrawnKnob.h"
#include "visuals-core/LineSettings.h"

std::optional<float> LineFormula::operator[](LineTarget target) const {
    switch (target.value) {
    case LineTarget::time: return std::nullopt;
    case LineTarget::scale: return scale;
    case LineTarget::amplitude: return amplitude;
    case LineTarget::frequency: return frequency;
    case LineTarget::phase: return phase;
    case LineTarget::rotation: return rotation;
    case LineTarget::pointSize: return pointSize;
    case LineTarget::density: return density;
    case LineTarget::color: return color;
    case LineTarget::hue: return hue;
    case LineTarget::glow: return glow;
    case LineTarget::trail: return trail;
    case LineTarget::brightness: return brightness;
    case LineTarget::depth: return depth;
    case LineTarget::tilt: return tilt;
    case LineTarget::orbit: return orbit;
    case LineTarget::spin: return spin;
    // Leaves the switch for the return below it, so that every path through the function returns a
    // value.
    case LineTarget::echo: break;
    }
    return echo;
}

LineFormula LineSettings::formula(const LineLook& look) const {
    // The push of one target, summoned per knob below; relative knobs multiply by 1 + push, so one
    // stored as 0 stays 0.
    auto p = [&](LineTarget target) { return push(routes, target, look.signals); };
    using DrawnKnob::additive;
    using DrawnKnob::relative;
    LineFormula f;
    f.amplitude = relative(amplitude, p(LineTarget::amplitude));
    f.frequency = relative(frequency, p(LineTarget::frequency));
    f.phase = additive(phase, p(LineTarget::phase));
    f.rotation = additive(rotation, p(LineTarget::rotation));
    f.brightness = relative(brightness, p(LineTarget::brightness));
    f.pointSize = relative(pointSize, p(LineTarget::pointSize));
    f.scale = relative(scale, p(LineTarget::scale));
    f.hue = additive(hue, p(LineTarget::hue));
    // A colour of 0.8 with a push of 0.5 comes to 1.2 and is drawn as 1.
    f.color = relative(color, p(LineTarget::color), 1);
    f.glow = relative(glow, p(LineTarget::glow), 1);
    f.trail = additive(trail, p(LineTarget::trail), 0.9f);
    f.density = relative(density, p(LineTarget::density), 1);
    f.depth = relative(depth, p(LineTarget::depth), 1.5f);
    // The upper cap comes before the lower one in the arguments. A tilt of −60 with a push of 0.5
    // comes to −90 and is drawn as −80.
    f.tilt = relative(tilt, p(LineTarget::tilt), 80, -80);
    f.orbit = additive(orbit, p(LineTarget::orbit));
    f.spin = relative(spin, p(LineTarget::spin));
    f.echo = relative(echo, p(LineTarget::echo));
    return f;
}
