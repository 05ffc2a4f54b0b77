// The universe renderer's frame-to-frame state without the GPU: the particle count and its
// limits, the radius and the grid in 32-bit floats, the copies drawn, the scatter and stretch
// of depths as the box opens, and the values that switch the simulation's terms off.
#include "app/visuals/UniverseFrameState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

UniverseFrame universeOf(UniverseSettings settings) {
    UniverseLook look;
    // The step is fixed at 0.01 s so that terms depending on it can be worked out by hand:
    // friction 40 gives an exponent of −40 × 0.01 = −0.4.
    look.step = 0.01f;
    return {look, std::move(settings)};
}

}  // namespace

TEST(UniverseFrameStateTest, ParticleCountsAreRoundedUpAndLimited) {
    struct Case {
        float particles;
        std::uint32_t count;
    };
    // A fraction of a particle still counts as one, so 0.25 draws 1 and 20000.5 draws 20001.
    // Negative and NaN counts must end at 0 and infinity at the limit, because converting such
    // floats straight to an unsigned integer is undefined.
    const Case cases[] = {{20000.5f, 20001}, {20000, 20000}, {40000, 32768}, {32768, 32768},
                          {0.25f, 1},        {0, 0},         {-5, 0},        {std::numeric_limits<float>::quiet_NaN(), 0},
                          {std::numeric_limits<float>::infinity(), 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.particles);
        UniverseSettings settings;
        settings.particles = c.particles;
        UniverseFrameState state;
        const UniverseDraw draw = state.advance(universeOf(settings), 320, 180, 10);
        EXPECT_EQ(draw.uniforms.count, c.count);
        EXPECT_EQ(draw.instances, 9 * c.count) << "flat: the world and its eight neighbours";
    }
}

TEST(UniverseFrameStateTest, RadiusAndGridFollowTheOutputsShape) {
    struct Case {
        const char* name;
        int width;
        int height;
        float radius;
        float drawnRadius;
        std::array<std::uint32_t, 4> grid;
    };
    // The world is 1 high and as wide as the aspect, and a cell is at least about a radius wide: 4
    // / 0.2 = 20 by 1 / 0.2 = 5. The float 0.2f lies slightly above 0.2, so those quotients reach
    // 20 and 5 only when rounded to 32 bits; rounded down from doubles they would be 19 and 4. The
    // cut radius 0.495 gives 2 / 0.495 ≈ 4.04, so 4 cells. In the tall output the shorter side is
    // 0.5, which halves the limit to 0.2475.
    const Case cases[] = {
        {"aspect 4, radius 0.2", 720, 180, 0.2f, 0.2f, {20, 5, 1, 0}},
        {"radius cut to the world", 360, 180, 0.6f, 0.495f, {4, 2, 1, 0}},
        {"tall output", 90, 180, 0.3f, 0.5f * 0.495f, {2, 4, 1, 0}},
        {"small radius: at most 256 cells an axis", 320, 180, 0.001f, 0.001f, {256, 256, 1, 0}},
        {"stored radius of 0", 320, 180, 0, 0, {256, 256, 1, 0}},
        {"stored negative radius", 320, 180, -0.1f, -0.1f, {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniverseSettings settings;
        settings.radius = c.radius;
        UniverseFrameState state;
        const UniverseUniforms u = state.advance(universeOf(settings), c.width, c.height, 10).uniforms;
        EXPECT_FLOAT_EQ(u.radius, c.drawnRadius);
        EXPECT_EQ(u.grid, c.grid);
        EXPECT_EQ(u.cells, c.grid[0] * c.grid[1] * c.grid[2]);
        // The cells of a row must fill the width exactly, so the cell size is derived from the
        // rounded count and not from the radius.
        EXPECT_FLOAT_EQ(u.cellSize[0] * float(c.grid[0]), float(c.width) / float(c.height));
        EXPECT_EQ(u.cellSize[2], 1.0f) << "flat";
    }
}

TEST(UniverseFrameStateTest, OpeningTheBoxScattersOnceThenStretches) {
    UniverseSettings settings;
    settings.space = UniverseSpace::volume;
    settings.depth = 0.5f;
    settings.radius = 0.1f;
    UniverseFrameState state;
    UniverseDraw draw = state.advance(universeOf(settings), 320, 180, 10);
    EXPECT_EQ(draw.uniforms.into, 1.0f) << "the first frame takes the space at once";
    EXPECT_EQ(draw.uniforms.tiles, 1u);
    EXPECT_EQ(draw.instances, draw.uniforms.count) << "in the box, one copy a particle";
    EXPECT_EQ(draw.uniforms.scatter, 1u);
    EXPECT_EQ(draw.uniforms.depthScale, 1.0f) << "the first frame in the box does not also stretch";
    EXPECT_EQ(draw.uniforms.world[2], 0.5f);
    // The depth is divided by the same rule as the other axes: 0.5 / 0.1 = 5 layers.
    EXPECT_EQ(draw.uniforms.grid[2], 5u);

    // With the same depth again there is nothing to scatter or stretch, which shows that scatter
    // is set for one frame and not for as long as the box is open.
    draw = state.advance(universeOf(settings), 320, 180, 10.02);
    EXPECT_EQ(draw.uniforms.scatter, 0u);
    EXPECT_EQ(draw.uniforms.depthScale, 1.0f);
    settings.depth = 0.75f;
    draw = state.advance(universeOf(settings), 320, 180, 10.04);
    // Depths already in the box are scaled by new over old, 0.75 / 0.5 = 1.5, so the particles
    // keep their relative places.
    EXPECT_FLOAT_EQ(draw.uniforms.depthScale, 1.5f);
    EXPECT_EQ(draw.uniforms.frame, 3u);

    // Back to flat: the world loses its depth over the fade, then the next opening scatters again.
    settings.space = UniverseSpace::flat;
    // Nearly ten seconds pass in this one step, enough for the fade to finish. The scale stays 1
    // although the depth went from 0.75 to 0, since a scale of 0 would press the particles into
    // one plane.
    draw = state.advance(universeOf(settings), 320, 180, 20);
    EXPECT_EQ(draw.uniforms.world[2], 0.0f);
    EXPECT_EQ(draw.uniforms.tiles, 9u);
    EXPECT_EQ(draw.uniforms.depthScale, 1.0f);
    settings.space = UniverseSpace::volume;
    draw = state.advance(universeOf(settings), 320, 180, 20.1);
    EXPECT_GT(draw.uniforms.into, 0.0f);
    EXPECT_LT(draw.uniforms.into, 1.0f);
    EXPECT_EQ(draw.uniforms.tiles, 9u) << "on the way into the box the copies still show";
    // The scatter belongs to the start of the opening and does not wait for the fade to end.
    EXPECT_EQ(draw.uniforms.scatter, 1u);
}

TEST(UniverseFrameStateTest, TermsThatSwitchOff) {
    UniverseSettings settings;
    settings.repulsion = 0;
    settings.friction = 0;
    settings.temperature = 0;
    UniverseFrameState state;
    UniverseUniforms u = state.advance(universeOf(settings), 320, 180, 10).uniforms;
    // These are the neutral values: no push, a velocity factor of exactly 1 and no random motion.
    EXPECT_EQ(u.collision, 0.0f);
    EXPECT_EQ(u.keep, 1.0f);
    EXPECT_EQ(u.noise, 0.0f);

    settings.repulsion = 0.5f;  // more than the radius: the whole radius pushes
    settings.friction = 40;
    settings.temperature = 4;
    u = state.advance(universeOf(settings), 320, 180, 10.02).uniforms;
    EXPECT_EQ(u.collision, 1.0f);
    // Over the 0.01 s step the friction leaves e^(−40 × 0.01) ≈ 0.67 of the velocity.
    EXPECT_FLOAT_EQ(u.keep, std::exp(-0.4f));
    // The noise grows with the square root of temperature and step: √(4 × 0.01) = 0.2.
    EXPECT_FLOAT_EQ(u.noise, 0.2f);
    EXPECT_FLOAT_EQ(u.hue, 0.75f);
}
