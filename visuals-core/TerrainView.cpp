/*
 * Works out how the tilted ridge field is framed and sampled for one frame. The constructor fixes
 * the field's width, the crop of the camera image and the cover choice; the row, image and camera
 * functions then read that state without changing it. The framing matrix first projects points on
 * the field's edges through lens and view, then takes its scale and shift from where they land.
 */
#include "visuals-core/TerrainView.h"

#include "visuals-core/Degrees.h"

#include <algorithm>
#include <cmath>

namespace {

Float3 crossOf(Float3 a, Float3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

float dotOf(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Float3 normalised(Float3 v) {
    const float length = std::sqrt(dotOf(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

// `rows` within its knob range, so that no negative, huge or NaN count reaches the geometry
// and a stored 0 divides nothing by 0.
float rowsInRange(float rows) {
    constexpr ClosedRange<float> range = TerrainSettings::rowsRange;
    return rows >= range.lowerBound ? std::min(rows, range.upperBound) : range.lowerBound;
}

}  // namespace

TerrainView::TerrainView(TerrainSettings settings_, float outputAspect, std::optional<float> cameraAspect)
    : settings(std::move(settings_)) {
    const float a = outputAspect;
    const float k = cameraAspect.value_or(a);
    // Seen at this tilt, the field's depth looks shorter by about sin tilt, so the width shrinks
    // with it to keep the wanted shape: tilt 30° and aspect 2 give a half width of 1.
    const float sinTilt = std::sin(radians(settings.tilt));
    switch (settings.fit.value) {
    case ScreenFit::fit:
        halfWidth = sinTilt * k;
        cameraScale = {1, 1};
        cover = 0;
        break;
    case ScreenFit::fill:
        halfWidth = sinTilt * a;
        // Crops one axis only: output aspect 2 with camera aspect 1.5 uses the full image width
        // and 0.75 of its height.
        cameraScale = a >= k ? Float2{1, k / a} : Float2{a / k, 1};
        cover = 1;
        break;
    case ScreenFit::stretch:
        halfWidth = sinTilt * a;
        cameraScale = {1, 1};
        cover = 1;
        break;
    }
}

TerrainView::Lines TerrainView::lines() const {
    // Rows turned by 180° run the same way, so 170 folds to −10 and −100 to 80.
    float r = std::fmod(settings.rotation, 180.0f);
    if (r < 0) r += 180;
    if (r > 90) r -= 180;
    const float s = std::sin(radians(r));
    const float c = std::cos(radians(r));
    Lines lines;
    lines.along = s >= 0 ? Float2{c, s} : Float2{-c, -s};
    lines.across = {-s, c};
    lines.reach = {std::fabs(s) + halfWidth * std::fabs(c), std::fabs(c) + halfWidth * std::fabs(s)};
    return lines;
}

int TerrainView::drawnRows() const { return static_cast<int>(std::ceil(rowsInRange(settings.rows))); }

// Dividing by the unrounded count lets a new last row slide in: with 90.5 rows, row 90 sits at
// 90.5 × 2 / 90.5 − 1 = 1.
float TerrainView::depth(int row) const { return (static_cast<float>(row) + 0.5f) * 2 / rowsInRange(settings.rows) - 1; }

Float3 TerrainView::eye() const {
    const float t = radians(settings.tilt);
    return {0, settings.distance * std::sin(t), settings.distance * std::cos(t)};
}

ClosedRange<float> TerrainView::fog() const { return {0.85f * settings.distance, 1.6f * settings.distance}; }

Float2 TerrainView::imagePoint(Float2 field) const {
    const float u = field.x / halfWidth * 0.5f + 0.5f;
    const float v = field.y * 0.5f + 0.5f;
    return {(u - 0.5f) * cameraScale.x + 0.5f, (v - 0.5f) * cameraScale.y + 0.5f};
}

Matrix4 TerrainView::viewProjection(float outputAspect) const {
    const Matrix4 m = lens(outputAspect) * view(eye());
    auto projected = [&m](Float3 point) {
        const auto clip = m.transform(point);
        return Float2{clip[0] / clip[3], clip[1] / clip[3]};
    };
    const Float2 farLeft = projected({-halfWidth, 0, -1});
    const Float2 farRight = projected({halfWidth, 0, -1});
    const Float2 nearMiddle = projected({0, 0, 1});
    // kx brings the far edge to the full clip width of 2, ky the depth to the full clip height;
    // the smaller fits both, the larger fills both.
    const float kx = 2 / (farRight.x - farLeft.x);
    const float ky = 2 / (farLeft.y - nearMiddle.y);
    const float lower = std::min(kx, ky);
    const float scale = settings.zoom * (lower + cover * (std::max(kx, ky) - lower));
    // Brings the middle of the depth to 0: far 0.3 and near −0.5 at scale 2.5 give a shift of
    // 0.25, so they land on 1 and −1. It sits in the w column below and so survives the
    // perspective divide.
    const float shift = -0.5f * (farLeft.y + nearMiddle.y) * scale;
    return Matrix4::rows({scale, 0, 0, 0}, {0, scale, 0, shift}, {0, 0, 1, 0}, {0, 0, 0, 1}) * m;
}

int TerrainView::samples(float width) {
    const float n = std::ceil(width / pixelsPerSample);
    // Limited before it becomes an integer, so a width that is not finite gives a bound.
    return n >= maxSamples ? maxSamples : (n >= 2 ? static_cast<int>(n) : 2);
}

Matrix4 TerrainView::lens(float outputAspect) {
    const float a = outputAspect;
    return Matrix4::rows({std::min(1 / a, 1.0f), 0, 0, 0}, {0, std::min(a, 1.0f), 0, 0}, {0, 0, -1.0005003f, -0.050025f},
                         {0, 0, -1, 0});
}

Matrix4 TerrainView::view(Float3 eye) {
    const Float3 f = normalised({-eye.x, -eye.y, -eye.z});
    // The eye must lie off the vertical axis: looking straight along up, the cross product is zero
    // and has no direction to normalise.
    const Float3 s = normalised(crossOf(f, {0, 1, 0}));
    const Float3 u = crossOf(s, f);
    return Matrix4::rows({s.x, s.y, s.z, -dotOf(s, eye)}, {u.x, u.y, u.z, -dotOf(u, eye)}, {-f.x, -f.y, -f.z, dotOf(f, eye)},
                         {0, 0, 0, 1});
}
