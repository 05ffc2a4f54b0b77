// The lines' point rules as the GPU runs them: sine and cosine of huge arguments, the random
// value of a point, sketch indices past 32-bit products, subdivision offsets, sketches whose
// waves are silent (exact grids), Six Mirrors' copies, and the lift into each space.
#include "visuals-core/LinePoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace LinePoints;

// Compares the point functions with values worked out independently: double-precision sine and
// cosine, tables of integers and fractions, and the geometry of each shape. Arguments run from an
// angle or a point number up to a whole point, first through sketchPoint, which makes a point of a
// sketch, then through place, which lifts a flat position into a space. The functions are called
// directly with plain values, so the tests share no state and can run in any order.
TEST(LinePointsTest, SineAndCosineStayTrueForArgumentsOfMillionsOfRadians) {
    const float table[] = {0.0f, 1e-6f, 0.5f, 0.78539819f, -0.78539819f, 1.0f, -2.5f, 3.1415927f, 100.0f, -777.25f,
                           4096.0f * 1.5707964f, 65535.5f, 3.4e6f, -3.4e6f, 8.0e6f, 8388607.0f};
    for (const float x : table) {
        const Float2 sc = sinCos(x);
        EXPECT_NEAR(sc.x, std::sin(double(x)), 2e-7) << x;
        EXPECT_NEAR(sc.y, std::cos(double(x)), 2e-7) << x;
    }
    std::mt19937 engine(61);
    std::uniform_real_distribution<float> anywhere(-8.3e6f, 8.3e6f);
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        const float x = anywhere(engine);
        const Float2 sc = sinCos(x);
        worst = std::max({worst, std::abs(sc.x - std::sin(double(x))), std::abs(sc.y - std::cos(double(x)))});
    }
    EXPECT_LT(worst, 2e-7);
}

// A 24-bit integer fits a float exactly and dividing by 2^24 only changes the exponent, so exact
// equality is fair. 13024132 / 16777216 is about 0.7763.
TEST(LinePointsTest, RandomValuesAreTheHashsLow24Bits) {
    struct Case {
        std::uint32_t seed, stream, bits;
    };
    const Case cases[] = {{0, 0, 0},           {0, 7, 13024132},        {1, 7, 11557039},
                          {12345, 7, 3821352}, {0xffffffffu, 7, 2726493}, {119999, 3, 13336154}};
    for (const Case& c : cases) EXPECT_EQ(random(c.seed, c.stream), float(c.bits) / 16777216.0f) << c.seed;
}

TEST(LinePointsTest, SketchIndicesAreWholeProductsWithoutOverflow) {
    struct Case {
        std::uint32_t id, points, count, expected;
    };
    // The expected index is id × points / count rounded down: 35792 × 40000 / 120000 = 11930.67
    // gives 11930. Where points equals count, the id comes back unchanged.
    const Case cases[] = {
        {5, 10000, 10000, 5},
        {100000, 120000, 120000, 100000},  // id × points passes 2^32
        {119999, 40000, 120000, 39999},
        {119999, 10000, 120000, 9999},
        {35792, 40000, 120000, 11930},
        {9999, 10000, 20000, 4999},
    };
    for (const Case& c : cases) EXPECT_EQ(sketchIndex(c.id, c.points, c.count), c.expected) << c.id << " of " << c.points;
}

// The point number is first scaled to the sketch's own subdivisions and rounded down, then made a
// fraction of the span. For (1, 2, 4, 1) that is floor(1 × 2 / 4) / 2 = 0, and for (2, 2, 4, 1) it
// is 1 / 2.
TEST(LinePointsTest, SubdivisionOffsetsRepeatForSketchesSampledMoreCoarsely) {
    EXPECT_EQ(offset(0, 4, 4, 1), 0.0f);
    EXPECT_EQ(offset(3, 4, 4, 1), 0.75f);
    EXPECT_EQ(offset(3, 4, 4, 20), 15.0f);
    EXPECT_EQ(offset(1, 2, 4, 1), 0.0f) << "half as many subdivisions repeat each position";
    EXPECT_EQ(offset(2, 2, 4, 1), 0.5f);
    EXPECT_EQ(offset(15, 16, 16, 150), 140.625f);
}

TEST(LinePointsTest, SilentWavesLeaveTheSketchesGrids) {
    const Wave silent{0, 1, 0};
    // Neon Filament: d = 0, so x = 4k + 200 and y = 2e + 200.
    for (const std::uint32_t n : {0u, 7u, 199u, 4321u, 19999u}) {
        // The offset of 0.25 is added to the point number before the grid is formed. For n = 199,
        // i / 8 = 24.90625, so k = 12.40625 and x = 249.625.
        const float i = float(n) + 0.25f;
        const Float3 p = sketchPoint(5, n, 0.25f, 9.5f, silent);
        EXPECT_FLOAT_EQ(p.x, 4.0f * (std::fmod(i / 8.0f, 25.0f) - 12.5f) + 200.0f) << n;
        EXPECT_FLOAT_EQ(p.y, 2.0f * (i / 800.0f - 12.5f) + 200.0f) << n;
        EXPECT_EQ(p.z, 0.0f);
    }
    // Velvet Chaos: a 200 × 200 grid from (100, 100), each row one n / 200.
    const Float3 p = sketchPoint(18, 401, 0, 0, silent);
    EXPECT_TRUE(std::isnan(p.x) || std::isinf(p.x)) << "k / atan(0) has no value";
}

TEST(LinePointsTest, SixMirrorsTurnsEachPointBySixths) {
    const Wave wave{1.3f, 0.8f, 0.4f};
    // A multiple of six, so that base + copy runs through the six copies of one and the same
    // point.
    const std::uint32_t base = 6 * 1234;
    const Float3 first = sketchPoint(19, base + 5, 0.5f, 2.0f, wave);  // the sixth copy is not turned
    for (std::uint32_t copy = 0; copy < 6; ++copy) {
        const Float3 p = sketchPoint(19, base + copy, 0.5f, 2.0f, wave);
        const double angle = double(copy + 1) * std::numbers::pi / 3;
        const double x = first.x - 200.0, y = first.y - 200.0;
        EXPECT_NEAR(p.x - 200.0, x * std::cos(angle) - y * std::sin(angle), 1e-3) << copy;
        EXPECT_NEAR(p.y - 200.0, x * std::sin(angle) + y * std::cos(angle), 1e-3) << copy;
        EXPECT_EQ(p.z, first.z);
    }
    // Numbers without a sketch of their own, negative ones included, draw the same point as sketch
    // 19.
    for (const int other : {25, 19, -1, -40}) {
        const Float3 p = sketchPoint(other, 777, 0, 1.5f, wave);
        const Float3 mirrors = sketchPoint(19, 777, 0, 1.5f, wave);
        EXPECT_EQ(p, mirrors) << other;
    }
}

TEST(LinePointsTest, PlacingLiftsPointsIntoEachSpace) {
    const Float2 c{30, -20};
    Space space{0, 1, 1000, 100, 1};
    // The lambda holds space by reference, so the later changes to layers and depth reach the
    // calls that follow them.
    const auto at = [&](int number, std::uint32_t id = 500, std::uint32_t layer = 0, float wave = 0.5f) {
        space.space = number;
        return place(c, wave, id, layer, space);
    };
    EXPECT_EQ(at(0), (Float3{30, -20, 50})) << "the flat space is placed like relief when asked";
    EXPECT_EQ(at(6), (Float3{30, -20, 50}));
    EXPECT_EQ(at(1, 750), (Float3{30, -20, 50})) << "stack: (id / count − 0.5) × 2 × reach";
    space.layers = 6;
    EXPECT_EQ(at(2, 0, 5), (Float3{30, -20, -100})) << "echo: the oldest layer at the back";
    EXPECT_EQ(at(2, 0, 0), (Float3{30, -20, 100}));
    const Float3 sphere = at(3);
    EXPECT_NEAR(std::hypot(sphere.x, sphere.y, sphere.z), 100, 1e-3);
    const Float3 cube = at(4);
    EXPECT_NEAR(std::max({std::abs(cube.x), std::abs(cube.y), std::abs(cube.z)}), 75, 1e-3);
    const Float3 torus = at(5);
    // Distance from the axis less the ring's radius of 62. Together with y it gives the distance
    // from the tube's centre line, and 62 + 38 makes the full reach of 100.
    const double ring = std::hypot(torus.x, torus.z) - 62;
    EXPECT_NEAR(std::hypot(ring, torus.y), 38, 1e-3) << "on the tube round the ring";
    // Tesseract: the cell of id mod 8 puts ±1 at axis (cell / 2); seen from w = 3, w = 1 is outer.
    const Float3 outer = at(7, 7);  // cell 7: w = +1
    const Float3 inner = at(7, 6);  // cell 6: w = −1
    EXPECT_NEAR(std::max({std::abs(outer.x), std::abs(outer.y), std::abs(outer.z)}), 75, 1e-3);
    EXPECT_NEAR(std::max({std::abs(inner.x), std::abs(inner.y), std::abs(inner.z)}), 37.5, 1e-3);
    EXPECT_GT(at(7, 1).x, 0) << "cell 1: x = +1";
    EXPECT_LT(at(7, 0).x, 0) << "cell 0: x = −1";
    space.depth = 0;
    EXPECT_EQ(at(3), (Float3{30, -20, 0})) << "no depth: the plane";
}
