/*
 * Turns the drawn settings, the output's size and the camera's aspect into one frame's uniforms,
 * glow and instance count. Each call builds a view from the settings, eases the stored framing
 * towards that view's framing, and puts the eased values back into the view before the lines, eye,
 * fog and matrix are derived from it. Time and framing carry over, so a result depends on the
 * calls before it; the first call takes its framing at once, without easing.
 */
#include "app/visuals/TerrainFrameState.h"

#include "visuals-core/Easing.h"

#include <algorithm>
#include <cmath>

TerrainDraw TerrainFrameState::advance(const TerrainSettings& settings, int width, int height,
                                       std::optional<float> cameraAspect, double hostTime) {
    // At least 1 pixel each way, so a 0 × 0 output gives an aspect of 1 instead of 0 / 0.
    const float w = float(std::max(width, 1));
    const float h = float(std::max(height, 1));
    const float aspect = w / h;
    const double seconds = lastFrame_ ? hostTime - *lastFrame_ : 0.0;
    lastFrame_ = hostTime;

    TerrainView view(settings, aspect, cameraAspect);
    const Framing target{view.halfWidth, view.cameraScale, view.cover};
    if (!framing_) {
        framing_ = target;
    } else {
        // The share of the remaining way covered this frame, set by elapsed time and not by the
        // number of frames: 1/60 s from `Easing::frameSeconds` gives 1 − e^(−4/60) ≈ 0.064.
        const auto k = float(1 - std::exp(-double(framingRate) * Easing::frameSeconds(seconds)));
        framing_->halfWidth += (target.halfWidth - framing_->halfWidth) * k;
        framing_->cameraScale.x += (target.cameraScale.x - framing_->cameraScale.x) * k;
        framing_->cameraScale.y += (target.cameraScale.y - framing_->cameraScale.y) * k;
        framing_->cover += (target.cover - framing_->cover) * k;
    }
    view.halfWidth = framing_->halfWidth;
    view.cameraScale = framing_->cameraScale;
    view.cover = framing_->cover;
    view_ = view;

    const TerrainView::Lines lines = view.lines();
    const Float3 eye = view.eye();
    const ClosedRange<float> fog = view.fog();

    TerrainDraw draw;
    TerrainUniforms& u = draw.uniforms;
    u.viewProjection = view.viewProjection(aspect).elements;
    u.eye = {eye.x, eye.y, eye.z};
    u.viewport = {w, h};
    u.cameraScale = {view.cameraScale.x, view.cameraScale.y};
    u.samples = std::uint32_t(TerrainView::samples(w));
    u.rows = std::uint32_t(view.drawnRows());
    // Within the knob range as the view's rows are: a stored 0 or NaN would divide the rows'
    // spacing by nothing, a huge count place them beyond the levels' 200 rows.
    constexpr ClosedRange<float> rowRange = TerrainSettings::rowsRange;
    // A NaN fails the comparison and so takes the lower bound.
    u.rowCount = settings.rows >= rowRange.lowerBound ? std::min(settings.rows, rowRange.upperBound) : rowRange.lowerBound;
    u.halfWidth = view.halfWidth;
    u.follow = float(Easing::onePole(seconds, followSeconds));
    u.hasCamera = cameraAspect ? 1 : 0;
    u.peakHeight = settings.peakHeight;
    // Set for an output 1080 pixels high and scaled with it: a width of 2 becomes 4 at 2160.
    u.lineWidth = settings.lineWidth * h / 1080;
    u.brightness = settings.brightness;
    u.hue = settings.hue / 360 + hueOffset;
    u.hueSpread = hueSpread;
    u.colorAmount = settings.color;
    u.fogNear = fog.lowerBound;
    u.fogFar = fog.upperBound;
    u.along = {lines.along.x, lines.along.y};
    u.across = {lines.across.x, lines.across.y};
    u.reach = {lines.reach.x, lines.reach.y};

    draw.glowAmount = settings.glow * settings.glow * 2.5f;
    draw.glowSigma = std::max(settings.glow * 0.012f * h, 1.0f);
    draw.instances = u.rows * (u.samples - 1);
    return draw;
}
