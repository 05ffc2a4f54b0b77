#pragma once

#include "visuals-core/LineTarget.h"

#include <optional>

// The knob values the lines are drawn with in one frame: the glided settings with this
// frame's pushes applied and capped (`LineSettings::formula`). The line renderer draws with
// it; the controls show its values beside the sliders.
struct LineFormula {
    float amplitude = 0;
    float frequency = 0;
    float phase = 0;       // degrees
    float rotation = 0;    // degrees
    float brightness = 0;
    float pointSize = 0;
    float scale = 0;
    float hue = 0;         // degrees, not wrapped
    float color = 0;       // at most 1
    float glow = 0;        // at most 1
    float trail = 0;       // at most 0.9
    float density = 0;     // at most 1
    float depth = 0;       // at most 1.5
    float tilt = 0;        // degrees, −80 … 80
    float orbit = 0;       // degrees
    float spin = 0;        // degrees per second
    float echo = 0;

    // The field named like `target`; nullopt for `time`, which has none.
    std::optional<float> operator[](LineTarget target) const;

    bool operator==(const LineFormula&) const = default;
};
