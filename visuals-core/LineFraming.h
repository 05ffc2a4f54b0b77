#pragma once

#include "visuals-core/ClosedRange.h"
#include "visuals-core/Float2.h"

#include <cstdint>
#include <optional>
#include <span>

// The lines frame themselves: the line renderer counts on the GPU where the points land in
// an x and a y histogram over the canvas, `span` turns the counts into the bounds of the
// picture, and `follow` eases the framing towards them. The renderer keeps two framings (where
// the points show, where the sketch draws them), both starting at the whole canvas.
struct LineFraming {
    // A rectangle of the nominal 400 × 400 canvas, in canvas units.
    struct Bounds {
        Float2 low;
        Float2 high;

        // The whole canvas: (0, 0) … (400, 400).
        static const Bounds canvas;

        // (low + high) / 2.
        Float2 centre() const;
        // Per axis (high − low) / 2, at least `minHalfSize`.
        Float2 halfSize() const;

        bool operator==(const Bounds&) const = default;
    };

    static constexpr int bins = 128;                         // bins per axis
    static constexpr ClosedRange<float> range{-200, 600};    // canvas range of the bins (6.25 a bin)
    static constexpr float tail = 0.01f;                     // share trimmed at each end of an axis
    static constexpr float margin = 0.05f;                   // share of the view left free on each side
    static constexpr float minHalfSize = 40;                 // canvas units
    static constexpr double followSeconds = 1.5;             // time constant of the easing

    Bounds bounds = Bounds::canvas;

    // The framing of the whole canvas.
    LineFraming() = default;

    // The bounds of the counted points: 128 x bins then 128 y bins. Per axis, the points
    // beyond the integer part of 1 % of the axis's total are trimmed at each end, and the span
    // covers whole bins. nullopt when an axis counted nothing. Pure: callable on any thread.
    static std::optional<Bounds> span(std::span<const std::uint32_t, 256> counts);

    // Eases `bounds` towards `measured` by 1 − e^(−seconds / 1.5) and returns them; absent
    // bounds or a frame of 0 seconds or less keep them.
    Bounds follow(const std::optional<Bounds>& measured, double seconds);
};

inline constexpr LineFraming::Bounds LineFraming::Bounds::canvas{{0, 0}, {400, 400}};
