#include "visuals-core/LineGlide.h"

#include "visuals-core/AngleUnwrap.h"
#include "visuals-core/Easing.h"
#include "visuals-core/TrailGlide.h"

const std::array<LineGlide::Angle, 4> LineGlide::angles = {{
    {&LineSettings::phase, LineSettings::phaseRange},
    {&LineSettings::rotation, LineSettings::rotationRange},
    {&LineSettings::hue, LineSettings::hueRange},
    {&LineSettings::orbit, LineSettings::orbitRange},
}};

const std::array<LineGlide::Eased, 17> LineGlide::eased = {{
    {&LineSettings::frequency, seconds}, {&LineSettings::phase, seconds},  {&LineSettings::amplitude, seconds},
    {&LineSettings::scale, seconds},     {&LineSettings::rotation, seconds}, {&LineSettings::pointSize, seconds},
    {&LineSettings::density, seconds},   {&LineSettings::speed, seconds},  {&LineSettings::depth, seconds},
    {&LineSettings::tilt, seconds},      {&LineSettings::orbit, seconds},  {&LineSettings::spin, seconds},
    {&LineSettings::echo, seconds},      {&LineSettings::color, lookSeconds}, {&LineSettings::hue, lookSeconds},
    {&LineSettings::glow, lookSeconds},  {&LineSettings::brightness, lookSeconds},
}};

LineSettings LineGlide::follow(const LineSettings& settings, double elapsed) {
    if (!drawn) {
        drawn = settings;
        return settings;
    }
    LineSettings previous = *drawn;
    for (const Angle& angle : angles)
        previous.*angle.setting = unwrapAngle(previous.*angle.setting, settings.*angle.setting, angle.range.width());

    LineSettings out = settings;
    for (const Eased& knob : eased) {
        const auto k = static_cast<float>(Easing::onePole(elapsed, knob.timeConstant));
        out.*knob.setting = previous.*knob.setting + (settings.*knob.setting - previous.*knob.setting) * k;
    }
    out.trail = glidedTrail(previous.trail, settings.trail, elapsed);
    out.routes = glided(settings.routes, previous.routes, routeShare(elapsed));
    drawn = out;
    return out;
}
