#pragma once

// The float fields of what each renderer hands the GPU in a frame, by name, and the first of
// them that is not a finite number: a NaN or an infinity in a uniform draws a black picture.
// Shared by the visuals suite and the fuzz target of the stored visuals settings.

#include "app/visuals/LineFrameState.h"
#include "app/visuals/TerrainFrameState.h"
#include "app/visuals/UniverseFrameState.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace FiniteUniforms {

using Field = std::pair<const char*, float>;

inline std::optional<std::string> firstNonFinite(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields)
        if (!std::isfinite(value)) return std::string(name) + " = " + std::to_string(value);
    return std::nullopt;
}

template <std::size_t N>
std::optional<std::string> firstNonFinite(const char* name, const std::array<float, N>& values) {
    for (std::size_t i = 0; i < N; ++i)
        if (!std::isfinite(values[i])) return std::string(name) + "[" + std::to_string(i) + "] = " + std::to_string(values[i]);
    return std::nullopt;
}

inline std::optional<std::string> firstNonFinite(const LineDraw& draw) {
    const LineUniforms& u = draw.uniforms;
    return firstNonFinite({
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
}

inline std::optional<std::string> firstNonFinite(const TerrainDraw& draw) {
    const TerrainUniforms& u = draw.uniforms;
    for (auto found : {firstNonFinite("viewProjection", u.viewProjection), firstNonFinite("eye", u.eye),
                       firstNonFinite("viewport", u.viewport), firstNonFinite("cameraScale", u.cameraScale),
                       firstNonFinite("along", u.along), firstNonFinite("across", u.across), firstNonFinite("reach", u.reach)})
        if (found) return found;
    return firstNonFinite({
        {"rowCount", u.rowCount}, {"halfWidth", u.halfWidth}, {"follow", u.follow}, {"peakHeight", u.peakHeight},
        {"lineWidth", u.lineWidth}, {"brightness", u.brightness}, {"hue", u.hue}, {"hueSpread", u.hueSpread},
        {"colorAmount", u.colorAmount}, {"fogNear", u.fogNear}, {"fogFar", u.fogFar}, {"glowAmount", draw.glowAmount},
        {"glowSigma", draw.glowSigma},
    });
}

inline std::optional<std::string> firstNonFinite(const UniverseDraw& draw) {
    const UniverseUniforms& u = draw.uniforms;
    for (auto found : {firstNonFinite("viewProjection", u.viewProjection), firstNonFinite("world", u.world),
                       firstNonFinite("cellSize", u.cellSize), firstNonFinite("viewScale", u.viewScale),
                       firstNonFinite("viewport", u.viewport)})
        if (found) return found;
    return firstNonFinite({
        {"fadeCount", u.fadeCount}, {"radius", u.radius}, {"collision", u.collision}, {"force", u.force}, {"keep", u.keep},
        {"step", u.step}, {"noise", u.noise}, {"isolation", u.isolation}, {"size", u.size}, {"flatPixels", u.flatPixels},
        {"focalPixels", u.focalPixels}, {"into", u.into}, {"depthScale", u.depthScale}, {"brightness", u.brightness},
        {"hue", u.hue}, {"spread", u.spread}, {"colorAmount", u.colorAmount}, {"flow", u.flow}, {"flowScale", u.flowScale},
        {"flowTime", u.flowTime}, {"focus", u.focus}, {"kept", draw.kept}, {"glowAmount", draw.glowAmount},
        {"glowSigma", draw.glowSigma},
    });
}

}  // namespace FiniteUniforms
