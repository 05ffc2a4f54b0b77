/*
 * Turns histograms of where the points land into the scale the lines are drawn at. `span` trims
 * each axis's counts to bounds, `follow` moves the stored bounds part of the way there each frame,
 * and `clipPerCanvasPixel` fits such bounds to a view.
 */
#include "visuals-core/LineFraming.h"

#include "visuals-core/Easing.h"
#include "visuals-core/LineSettings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float binWidth = (LineFraming::range.upperBound - LineFraming::range.lowerBound) / LineFraming::bins;

// The edges of the bins an axis's counts cover once the tails are trimmed; nullopt when the
// axis counted nothing.
std::optional<ClosedRange<float>> axisSpan(std::span<const std::uint32_t, LineFraming::bins> counts) {
    std::uint64_t total = 0;
    for (std::uint32_t count : counts) total += count;
    if (total == 0) return std::nullopt;
    // The count that may be dropped at each end: a total of 250 gives 2, so the edge is the bin
    // holding the third point. Below 100 points nothing is dropped.
    const auto cut = static_cast<std::uint64_t>(std::trunc(static_cast<float>(total) * LineFraming::tail));
    int low = 0;
    std::uint64_t running = 0;
    for (int i = 0; i < LineFraming::bins; ++i) {
        running += counts[static_cast<std::size_t>(i)];
        // Strictly above, so that with a cut of 0 the empty outer bins are still skipped.
        if (running > cut) {
            low = i;
            break;
        }
    }
    int high = LineFraming::bins - 1;
    running = 0;
    for (int j = LineFraming::bins - 1; j >= 0; --j) {
        running += counts[static_cast<std::size_t>(j)];
        if (running > cut) {
            high = j;
            break;
        }
    }
    const float origin = LineFraming::range.lowerBound;
    // `high + 1` takes the upper edge of the last bin: bins 32 to 95 give 0 … 400.
    return ClosedRange<float>{static_cast<float>(low) * binWidth + origin, static_cast<float>(high + 1) * binWidth + origin};
}

}  // namespace

Float2 LineFraming::Bounds::centre() const { return {(low.x + high.x) / 2, (low.y + high.y) / 2}; }

Float2 LineFraming::Bounds::halfSize() const {
    // The minimum limits the magnification of a narrow picture: one bin has a half width of 3.125,
    // raised to 40.
    return {std::max((high.x - low.x) / 2, minHalfSize), std::max((high.y - low.y) / 2, minHalfSize)};
}

std::optional<LineFraming::Bounds> LineFraming::span(std::span<const std::uint32_t, 256> counts) {
    const auto x = axisSpan(counts.first<bins>());
    const auto y = axisSpan(counts.last<bins>());
    if (!x || !y) return std::nullopt;
    return Bounds{{x->lowerBound, y->lowerBound}, {x->upperBound, y->upperBound}};
}

LineFraming::Bounds LineFraming::follow(const std::optional<Bounds>& measured, double seconds) {
    if (!measured) return bounds;
    const auto k = static_cast<float>(seconds > 0 ? Easing::onePole(seconds, followSeconds) : 0.0);
    auto ease = [k](Float2& from, Float2 to) {
        from.x += (to.x - from.x) * k;
        from.y += (to.y - from.y) * k;
    };
    ease(bounds.low, measured->low);
    ease(bounds.high, measured->high);
    return bounds;
}

Float2 LineSettings::clipPerCanvasPixel(const LineFraming::Bounds& content, float width, float height) const {
    const Float2 half = content.halfSize();
    const float coverage = 0.9f;  // the content spans 1 − 2 × margin of the view
    const Float2 g{coverage / half.x, coverage / half.y};
    if (fit == ScreenFit::stretch) return g;
    // View pixels per canvas unit on each axis, as clip space is 2 units across.
    const float sx = width * g.x / 2;
    const float sy = height * g.y / 2;
    // One scale for both axes keeps proportions. For half sizes of 200 in an 800 × 400 view, sx is
    // 1.8 and sy 0.9: `fit` takes 0.9, otherwise 1.8 lets the content overrun the height.
    const float s = fit == ScreenFit::fit ? std::min(sx, sy) : std::max(sx, sy);
    return {2 * s / width, 2 * s / height};
}
