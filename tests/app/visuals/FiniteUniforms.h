#pragma once

// The float fields of what each renderer hands the GPU in a frame, by name, and the first of
// them that is not a finite number (a NaN or an infinity in a uniform draws a black picture) or
// that lies beyond a bound (a finite 1e37 draws nothing either).
// Shared by the visuals suite and the fuzz target of the stored visuals settings.

#include "app/visuals/LineFrameState.h"
#include "app/visuals/TerrainFrameState.h"
#include "app/visuals/UniverseFrameState.h"
#include "platform/Decimal.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace FiniteUniforms {

using Field = std::pair<std::string, float>;
using Fields = std::vector<Field>;

// Adds each named array, its elements as name[i].
template <std::size_t N, typename... More>
void add(Fields& fields, const char* name, const std::array<float, N>& values, const More&... more) {
    for (std::size_t i = 0; i < N; ++i) fields.emplace_back(std::string(name) + "[" + std::to_string(i) + "]", values[i]);
    if constexpr (sizeof...(more) > 0) add(fields, more...);
}

inline void add(Fields& fields, std::initializer_list<std::pair<const char*, float>> named) {
    for (const auto& [name, value] : named) fields.emplace_back(name, value);
}

inline Fields fieldsOf(const LineDraw& draw) {
    const LineUniforms& u = draw.uniforms;
    Fields fields;
    add(fields, {
        {"canvasToClip.x", u.canvasToClip.x}, {"canvasToClip.y", u.canvasToClip.y}, {"centre.x", u.centre.x},
        {"centre.y", u.centre.y}, {"rotation.x", u.rotation.x}, {"rotation.y", u.rotation.y},
        {"histogramRange.x", u.histogramRange.x}, {"histogramRange.y", u.histogramRange.y}, {"morph", u.morph},
        {"timeFrom", u.timeFrom}, {"timeTo", u.timeTo}, {"alphaFrom", u.alphaFrom}, {"alphaTo", u.alphaTo},
        {"amplitude", u.amplitude}, {"frequency", u.frequency}, {"phase", u.phase}, {"density", u.density},
        {"scale", u.scale}, {"brightness", u.brightness}, {"sizeFrom", u.sizeFrom}, {"sizeTo", u.sizeTo},
        {"strideFrom", u.strideFrom}, {"strideTo", u.strideTo}, {"hue", u.hue}, {"hueSpread", u.hueSpread},
        {"colorAmount", u.colorAmount}, {"radius", u.radius}, {"depth", u.depth}, {"orbitCos", u.orbitCos},
        {"orbitSin", u.orbitSin}, {"tiltCos", u.tiltCos}, {"tiltSin", u.tiltSin}, {"distance", u.distance},
        {"echoFrom", u.echoFrom}, {"echoTo", u.echoTo}, {"echoFade", u.echoFade}, {"kept", draw.kept},
        {"glowAmount", draw.glowAmount}, {"glowSigma", draw.glowSigma},
    });
    return fields;
}

inline Fields fieldsOf(const TerrainDraw& draw) {
    const TerrainUniforms& u = draw.uniforms;
    Fields fields;
    add(fields, "viewProjection", u.viewProjection, "eye", u.eye, "viewport", u.viewport, "cameraScale", u.cameraScale,
        "along", u.along, "across", u.across, "reach", u.reach);
    add(fields, {
        {"rowCount", u.rowCount}, {"halfWidth", u.halfWidth}, {"follow", u.follow}, {"peakHeight", u.peakHeight},
        {"lineWidth", u.lineWidth}, {"brightness", u.brightness}, {"hue", u.hue}, {"hueSpread", u.hueSpread},
        {"colorAmount", u.colorAmount}, {"fogNear", u.fogNear}, {"fogFar", u.fogFar}, {"glowAmount", draw.glowAmount},
        {"glowSigma", draw.glowSigma},
    });
    return fields;
}

inline Fields fieldsOf(const UniverseDraw& draw) {
    const UniverseUniforms& u = draw.uniforms;
    Fields fields;
    add(fields, "viewProjection", u.viewProjection, "world", u.world, "cellSize", u.cellSize, "viewScale", u.viewScale,
        "viewport", u.viewport);
    add(fields, {
        {"fadeCount", u.fadeCount}, {"radius", u.radius}, {"collision", u.collision}, {"force", u.force}, {"keep", u.keep},
        {"step", u.step}, {"noise", u.noise}, {"isolation", u.isolation}, {"size", u.size}, {"flatPixels", u.flatPixels},
        {"focalPixels", u.focalPixels}, {"into", u.into}, {"depthScale", u.depthScale}, {"brightness", u.brightness},
        {"hue", u.hue}, {"spread", u.spread}, {"colorAmount", u.colorAmount}, {"flow", u.flow}, {"flowScale", u.flowScale},
        {"flowTime", u.flowTime}, {"focus", u.focus}, {"kept", draw.kept}, {"glowAmount", draw.glowAmount},
        {"glowSigma", draw.glowSigma},
    });
    return fields;
}

// The first field whose value is not a finite number of at most `limit` in size, as
// "name = value"; none when all are.
template <typename Draw>
std::optional<std::string> firstBeyond(const Draw& draw, float limit) {
    for (const auto& [name, value] : fieldsOf(draw))
        if (!(std::abs(value) <= limit)) return name + " = " + Decimal::shortest(value);
    return std::nullopt;
}

// The first field that is not a finite number.
template <typename Draw>
std::optional<std::string> firstNonFinite(const Draw& draw) {
    return firstBeyond(draw, std::numeric_limits<float>::max());
}

}  // namespace FiniteUniforms
