/*
 * Turns the look, settings, output size and time of one frame into the uniform record, rule table
 * and light values that the renderer simulates and draws with. `advance` first moves the space
 * fade on, and the resulting `into` scales depth, spin, tilt and orbit together, so at 0 the world
 * is flat and seen straight on. Depth and radius then fix the grid, from which cell sizes and the
 * cell count follow. The previous time and depth are compared before they are overwritten, so
 * `advance` must run once a frame, in order.
 */
#include "app/visuals/UniverseFrameState.h"

#include "app/visuals/UniverseSimulation.h"
#include "visuals-core/Easing.h"
#include "visuals-core/UniverseCamera.h"

#include <algorithm>
#include <cmath>

std::uint32_t UniverseFrameState::particleCount(float particles) {
    // Limited before any conversion: the count sizes every dispatch and draw, and the buffers
    // hold 32768 particles.
    if (!(particles > 0)) return 0;
    // Rounding up lets any fraction above 0 count: 0.3 gives 1 particle, and 40000 is cut to 32768
    // while still a float.
    return std::uint32_t(std::min(std::ceil(particles), float(UniverseSimulation::maxParticles)));
}

float UniverseFrameState::radius(float setting, float aspect) {
    // The shorter side bounds the radius: aspect 2 allows 0.495, and aspect 0.5 allows 0.2475.
    return std::min(setting, std::min(aspect, 1.0f) * 0.5f * 0.99f);
}

UniverseDraw UniverseFrameState::advance(const UniverseFrame& frame, int width, int height, double hostTime) {
    const UniverseLook& look = frame.look;
    const UniverseSettings& settings = frame.settings;
    // A side of 0 counts as 1 pixel, so the aspect never divides by zero.
    const float w = float(std::max(width, 1));
    const float h = float(std::max(height, 1));
    const float aspect = w / h;

    const double seconds = lastFrame_ ? hostTime - *lastFrame_ : 0.0;
    lastFrame_ = hostTime;
    const float into = spaceFade_.follow(settings.space, seconds);
    const Float3 world{aspect, 1, into * settings.depth};

    // The grid in 32-bit floats: 4 / 0.2f is exactly 20 there.
    const float radius = UniverseFrameState::radius(settings.radius, aspect);
    const std::array<std::uint32_t, 3> grid = UniverseStep::grid({world.x, world.y, world.z}, radius);

    // The turn accumulates and wraps: 359 plus 3 degrees becomes 2. It stops growing while `into`
    // is 0, but is not reset.
    spun_ = float(std::fmod(double(spun_) + double(into * settings.spin) * Easing::frameSeconds(seconds), 360.0));
    // The IEEE remainder keeps the angle within −180 … 180, so the fade turns the short way.
    const auto orbitAngle = float(std::remainder(double(settings.orbit) + double(spun_), 360.0));

    const bool deep = world.z > 0;
    // A box deepening from 0.2 to 0.3 gives 1.5; a flat box, now or in the previous frame, gives
    // 1.
    const float depthScale = deep && lastDepth_ > 0 ? world.z / lastDepth_ : 1.0f;
    // Set only in the first frame with depth after a flat one, so it must be worked out before
    // `lastDepth_` changes.
    const bool scatter = deep && lastDepth_ == 0;
    lastDepth_ = world.z;

    const std::uint32_t count = particleCount(settings.particles);
    const LineSettings::TrailLight trail = LineSettings::trailLight(settings.trail, seconds);
    ++frame_;

    UniverseDraw draw;
    UniverseUniforms& u = draw.uniforms;
    u.viewProjection = UniverseCamera::viewProjection(world, aspect, settings.zoom, into * settings.tilt, into * orbitAngle).elements;
    u.world = {world.x, world.y, world.z, 0};
    u.cellSize = {aspect / float(grid[0]), 1.0f / float(grid[1]), deep ? world.z / float(grid[2]) : 1.0f, 0};
    u.grid = {grid[0], grid[1], grid[2], 0};
    u.viewScale = {2 * settings.zoom / aspect, 2 * settings.zoom};
    u.viewport = {w, h};
    u.count = count;
    u.cells = grid[0] * grid[1] * grid[2];
    u.frame = frame_;
    u.species = std::uint32_t(settings.speciesCount());
    u.scatter = scatter ? 1 : 0;
    // Nine copies are drawn until the fade has fully arrived, then one; `instances` below grows
    // with it.
    u.tiles = into < 1 ? 9 : 1;
    u.fadeCount = settings.particles;
    u.radius = radius;
    u.collision = std::min(settings.repulsion / radius, 1.0f);
    u.force = settings.force;
    u.keep = settings.friction <= 0 ? 1.0f : std::exp(-settings.friction * look.step);
    u.step = look.step;
    u.noise = settings.temperature > 0 ? std::sqrt(look.step * settings.temperature) : 0.0f;
    // Grows with the fade and the count: 32768 particles give 150 flat and 200 in full space,
    // while 8192 flat give about 104.
    u.isolation = (150 + 50 * into) * std::pow(float(count) / float(UniverseSimulation::maxParticles), 0.263f);
    u.size = settings.size / 1000;
    u.flatPixels = settings.zoom * h;
    u.focalPixels = UniverseCamera::focalPixels(h);
    u.into = into;
    u.depthScale = depthScale;
    u.brightness = settings.brightness * 1.2f * trail.exposure;
    u.hue = settings.hue / 360 + hueOffset;
    u.spread = settings.spread;
    u.colorAmount = settings.color;
    u.flow = settings.flow;
    u.flowScale = settings.flowScale;
    u.flowTime = look.flowTime;
    u.focus = UniverseCamera::distance(world, settings.zoom);

    draw.rules = UniverseRules::table(look.rules.from, look.rules.to, look.morph);
    draw.kept = trail.kept;
    draw.glowAmount = settings.glow * settings.glow * 2.5f;
    // The factor 0.5 converts to half-size pixels: a glow of 1 at height 1080 gives 6.48. The
    // floor of 1 keeps the sigma above zero.
    draw.glowSigma = std::max(settings.glow * 0.012f * h * 0.5f, 1.0f);
    draw.instances = u.tiles * count;
    return draw;
}
