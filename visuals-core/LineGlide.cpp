/*
 * Pairs each eased knob with its time constant and advances the drawn settings by one frame. The
 * static table decides which knobs ease and how slowly, and the `drawn` member carries the state
 * from one frame to the next, so calls must come in frame order.
 */
#include "visuals-core/LineGlide.h"

const std::array<LineGlide::Eased, 17> LineGlide::eased = {{
    {&LineSettings::frequency, seconds},
    {&LineSettings::phase, seconds},
    {&LineSettings::amplitude, seconds},
    {&LineSettings::scale, seconds},
    {&LineSettings::rotation, seconds},
    {&LineSettings::pointSize, seconds},
    {&LineSettings::density, seconds},
    {&LineSettings::speed, seconds},
    {&LineSettings::depth, seconds},
    {&LineSettings::tilt, seconds},
    {&LineSettings::orbit, seconds},
    {&LineSettings::spin, seconds},
    {&LineSettings::echo, seconds},
    {&LineSettings::color, lookSeconds},
    {&LineSettings::hue, lookSeconds},
    {&LineSettings::glow, lookSeconds},
    {&LineSettings::brightness, lookSeconds},
}};

LineSettings LineGlide::follow(const LineSettings& settings, double elapsed) {
    return glideFrame<LineTarget>(drawn, settings, eased, elapsed);
}
