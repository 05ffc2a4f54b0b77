/*
 * Checks the geometry that places the terrain on screen, and the easing that feeds it. Settings,
 * the output's aspect and an optional camera aspect make a view, which yields the size of the
 * field, the row and line layout, the eye and the combined matrix. Points are then sent through
 * that matrix and divided by w, so the tests judge where things land and not only single numbers.
 * The last test pins the order of matrix products and storage that the others build on.
 */
#include "visuals-core/Terrain.h"
#include "visuals-core/TerrainGlide.h"
#include "visuals-core/TerrainView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The clip position of `point` after the divide by w, with its depth.
Float3 projectedPoint(const Matrix4& m, Float3 point) {
    // The point must not give a w of 0. With the lens alone w is -z, so points in front of the eye
    // have a negative z.
    const auto clip = m.transform(point);
    return {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
}

TerrainSettings terrainWith(float tilt, float rows, ScreenFit fit = ScreenFit::fill) {
    TerrainSettings settings;
    settings.tilt = tilt;
    settings.rows = rows;
    settings.fit = fit;
    return settings;
}

}  // namespace

TEST(Terrain, FollowsTheMomentLikeEveryScene) {
    Terrain terrain;
    RouteDrive drive;
    LineMoment moment;
    moment.isSounding = true;
    moment.bpm = 124;
    moment.low = 0.8;
    moment.pulse = 1;
    const TerrainLook look = terrain.follow(moment, 0.05);
    // A separate drive gets the same single moment and time step, so both start from equal state
    // and their results can be compared exactly.
    const RouteDrive::Result expected = drive.follow(moment, 0.05);
    EXPECT_EQ(look.signals, expected.signals);
    EXPECT_EQ(look.steps, expected.steps);
    static_assert(std::is_same_v<Terrain::Follower, SignalFollower>);
}

TEST(TerrainGlide, EasesTowardsTheStoredSettings) {
    TerrainGlide glide;
    TerrainSettings first;
    first.rotation = 170;
    first.hue = 350;
    // The first call takes the settings at once, whatever the time step; there is nothing to ease
    // from yet.
    EXPECT_EQ(glide.follow(first, 0.5), first);
    EXPECT_EQ(glide.follow(first, 0.5), first);

    TerrainSettings next = first;
    next.rotation = 10;
    next.hue = 10;
    next.tilt = 60;
    next.fit = ScreenFit::stretch;
    // A step of 0 exposes the starting point before any easing. The old angle is moved by whole
    // periods to lie nearest the new one: rotation 170 becomes 170 - 180 = -10, which is 20 from
    // the target instead of 160. Fit cannot be blended and switches immediately.
    const TerrainSettings unwrapped = glide.follow(next, 0);
    EXPECT_EQ(unwrapped.rotation, -10);  // a period of 180
    EXPECT_EQ(unwrapped.hue, -10);
    EXPECT_EQ(unwrapped.tilt, 50);
    EXPECT_EQ(unwrapped.fit, ScreenFit::stretch);

    // The time constant is 0.25 s, so one such step covers 1 - 1/e, about 63 %, of the way.
    const TerrainSettings eased = glide.follow(next, 0.25);
    EXPECT_NEAR(eased.tilt, 50 + 10 * (1 - std::exp(-1.0)), 1e-4);  // 56.32
    EXPECT_NEAR(eased.rotation, -10 + 20 * (1 - std::exp(-1.0)), 1e-4);  // up through 0
    EXPECT_GT(eased.hue, -10);
    EXPECT_LT(eased.hue, 10);

    TerrainSettings huge;
    // Floats near 1e10 are 1024 apart, so taking off 360 at a time would change nothing; the angle
    // has to be reduced in one operation. 1e10 leaves a remainder of 280, which is -80 when
    // brought nearest to 10, hence the bounds below.
    huge.hue = 1e10f;
    TerrainGlide hugeGlide;
    hugeGlide.follow(huge, 0);
    huge.hue = 10;
    const TerrainSettings fromHuge = hugeGlide.follow(huge, 1.0 / 60);
    EXPECT_GE(fromHuge.hue, -80);
    EXPECT_LE(fromHuge.hue, 10);
}

TEST(TerrainView, FieldAndCameraByFit) {
    struct Case { ScreenFit fit; std::optional<float> camera; float halfWidth; Float2 cameraScale; float cover; };
    const float sin50 = std::sin(50 * 3.1415925f / 180);
    // The half width is the sine of the tilt times an aspect: the camera's for fit when there is
    // one, otherwise the output's. Fill crops the longer side of the image: a 4:3 camera on 16:9
    // keeps (4/3) / (16/9) = 0.75 of its height, and a 21:9 one keeps 16/21 of its width. Stretch
    // uses the whole image.
    const Case cases[] = {
        {ScreenFit::fill, 4.0f / 3, sin50 * 16 / 9, {1, 0.75f}, 1},
        {ScreenFit::fill, 21.0f / 9, sin50 * 16 / 9, {16.0f / 21, 1}, 1},
        {ScreenFit::fill, std::nullopt, sin50 * 16 / 9, {1, 1}, 1},
        {ScreenFit::fit, 4.0f / 3, sin50 * 4 / 3, {1, 1}, 0},
        {ScreenFit::fit, std::nullopt, sin50 * 16 / 9, {1, 1}, 0},
        {ScreenFit::stretch, 4.0f / 3, sin50 * 16 / 9, {1, 1}, 1},
    };
    for (const Case& c : cases) {
        const TerrainView view(terrainWith(50, 90, c.fit), 16.0f / 9, c.camera);
        EXPECT_FLOAT_EQ(view.halfWidth, c.halfWidth) << c.fit.rawValue();
        EXPECT_FLOAT_EQ(view.cameraScale.x, c.cameraScale.x) << c.fit.rawValue();
        EXPECT_FLOAT_EQ(view.cameraScale.y, c.cameraScale.y) << c.fit.rawValue();
        EXPECT_EQ(view.cover, c.cover) << c.fit.rawValue();
    }
}

TEST(TerrainView, RowsLinesAndSamples) {
    struct SampleCase { float width; int samples; };
    // One sample per three units of width, rounded up and held within 2 to 1024: 7 gives 3, and
    // 4000 would give 1334 but stops at 1024. NaN must end at the lower limit, because converting
    // it to an integer is undefined.
    for (const SampleCase& c : {SampleCase{0, 2}, {1920, 640}, {3072, 1024}, {4000, 1024}, {5, 2}, {7, 3},
                                {std::numeric_limits<float>::infinity(), 1024}, {std::nanf(""), 2}})
        EXPECT_EQ(TerrainView::samples(c.width), c.samples) << c.width;

    struct LineCase { float rotation; TerrainView::Lines lines; };
    const TerrainView flat(terrainWith(50, 90), 1, std::nullopt);
    const float h = flat.halfWidth;
    const float r = std::sqrt(0.5f);
    // Lines look the same after half a turn, so 180 equals 0. The reach is how far the field
    // extends along and across the lines: at 45 degrees the half width h and the half depth 1 each
    // contribute their share times r, giving r + h * r both ways.
    const LineCase lineCases[] = {
        {0, {{1, 0}, {0, 1}, {h, 1}}},
        {135, {{-r, r}, {r, r}, {r + h * r, r + h * r}}},  // folded to −45
        {-45, {{-r, r}, {r, r}, {r + h * r, r + h * r}}},
        {45, {{r, r}, {-r, r}, {r + h * r, r + h * r}}},
        {180, {{1, 0}, {0, 1}, {h, 1}}},
    };
    for (const LineCase& c : lineCases) {
        TerrainSettings settings = terrainWith(50, 90);
        settings.rotation = c.rotation;
        const auto lines = TerrainView(settings, 1, std::nullopt).lines();
        EXPECT_NEAR(lines.along.x, c.lines.along.x, 1e-4) << c.rotation;
        EXPECT_NEAR(lines.along.y, c.lines.along.y, 1e-4) << c.rotation;
        EXPECT_NEAR(lines.across.x, c.lines.across.x, 1e-4) << c.rotation;
        EXPECT_NEAR(lines.across.y, c.lines.across.y, 1e-4) << c.rotation;
        EXPECT_NEAR(lines.reach.x, c.lines.reach.x, 1e-4) << c.rotation;
        EXPECT_NEAR(lines.reach.y, c.lines.reach.y, 1e-4) << c.rotation;
    }

    struct RowCase { float rows; int drawn; float depthOfRow0; };
    // Row i lies at (2i + 1) / rows - 1, the middle of its strip, so 90 rows start at 1/90 - 1 =
    // -0.98889. A fractional count draws one more row but keeps the fractional spacing: 90.2 draws
    // 91 rows spaced by 90.2, which lets the count change smoothly.
    const RowCase rowCases[] = {
        {90, 90, -0.98889f},
        {90.2f, 91, 1 / 90.2f - 1},
        {-1e12f, 16, -0.9375f},  // rows limited to 16 … 200
        {0, 16, -0.9375f},
        {1e12f, 200, -0.995f},
        {std::nanf(""), 16, -0.9375f},
    };
    for (const RowCase& c : rowCases) {
        const TerrainView view(terrainWith(50, c.rows), 1, std::nullopt);
        EXPECT_EQ(view.drawnRows(), c.drawn) << c.rows;
        EXPECT_NEAR(view.depth(0), c.depthOfRow0, 1e-5) << c.rows;
    }
    EXPECT_NEAR(TerrainView(terrainWith(50, 90), 1, std::nullopt).depth(89), 1 - 1 / 90.0f, 1e-6);
}

TEST(TerrainView, EyeFogAndLens) {
    const TerrainView view(TerrainSettings(), 16.0f / 9, std::nullopt);
    const Float3 eye = view.eye();
    // The eye is 5.5 from the centre, raised by the default tilt of 50 degrees: 5.5 × sin 50 =
    // 4.2133 and 5.5 × cos 50 = 3.5353. The fog bounds are 0.85 and 1.6 times that distance.
    EXPECT_EQ(eye.x, 0);
    EXPECT_NEAR(eye.y, 4.2133, 1e-4);
    EXPECT_NEAR(eye.z, 3.5353, 1e-4);
    EXPECT_FLOAT_EQ(view.fog().lowerBound, 4.675f);
    EXPECT_FLOAT_EQ(view.fog().upperBound, 8.8f);
    TerrainSettings behind;
    behind.distance = -2;
    // A negative distance turns the bounds around, to -1.7 and -3.2, so the range type must accept
    // a lower bound above the upper one.
    EXPECT_GT(TerrainView(behind, 1, std::nullopt).fog().lowerBound, TerrainView(behind, 1, std::nullopt).fog().upperBound);

    // The shorter side of the output keeps a scale of 1 and the longer one is reduced, so a wide
    // output shows more to the sides and a tall one more above and below.
    const Matrix4 wide = TerrainView::lens(2);
    EXPECT_EQ(wide(0, 0), 0.5f);
    EXPECT_EQ(wide(1, 1), 1);
    const Matrix4 tall = TerrainView::lens(0.5f);
    EXPECT_EQ(tall(0, 0), 1);
    EXPECT_EQ(tall(1, 1), 0.5f);
    // These follow from planes at 0.05 and 100: -100 / 99.95 = -1.0005003, and that times 0.05 is
    // -0.050025.
    EXPECT_EQ(tall(2, 2), -1.0005003f);
    EXPECT_EQ(tall(2, 3), -0.050025f);
    EXPECT_EQ(tall(3, 2), -1);
    // Column-major storage: row 2, column 3 is element 14.
    EXPECT_EQ(tall.elements[14], -0.050025f);
}

TEST(TerrainView, ConventionsDepthZeroToOneAndImageFromTheTop) {
    // Clip depth: the near plane at 0, the far plane at 1.
    const Matrix4 lens = TerrainView::lens(16.0f / 9);
    EXPECT_NEAR(projectedPoint(lens, {0, 0, -0.05f}).z, 0, 1e-6);
    EXPECT_NEAR(projectedPoint(lens, {0, 0, -100}).z, 1, 1e-5);
    // A point up and to the right of the view's axis lands up and to the right in clip space.
    const Float3 upRight = projectedPoint(lens, {1, 2, -10});
    EXPECT_GT(upRight.x, 0);
    EXPECT_GT(upRight.y, upRight.x);

    // The far edge of the field lies above the near edge in the output and deeper.
    const TerrainView view(TerrainSettings(), 16.0f / 9, 4.0f / 3);
    const Matrix4 m = view.viewProjection(16.0f / 9);
    const Float3 far = projectedPoint(m, {0, 0, -1});
    const Float3 near = projectedPoint(m, {0, 0, 1});
    EXPECT_GT(far.y, near.y);
    EXPECT_GT(far.z, near.z);
    EXPECT_GT(near.z, 0);
    EXPECT_LT(far.z, 1);
    EXPECT_NEAR(far.y + near.y, 0, 1e-5);  // the field's depth centred vertically
    EXPECT_GT(projectedPoint(m, {view.halfWidth, 0, -1}).x, 0);

    // On the camera image (cropped to the output's shape), y counts from the top: the far
    // left corner takes the top left of the crop, the near right corner its bottom right.
    const Float2 topLeft = view.imagePoint({-view.halfWidth, -1});
    const Float2 bottomRight = view.imagePoint({view.halfWidth, 1});
    EXPECT_FLOAT_EQ(topLeft.x, 0);
    EXPECT_FLOAT_EQ(topLeft.y, 0.125f);
    EXPECT_FLOAT_EQ(bottomRight.x, 1);
    EXPECT_FLOAT_EQ(bottomRight.y, 0.875f);
}

TEST(TerrainView, FramingByCover) {
    for (ScreenFit fit : {ScreenFit::fit, ScreenFit::fill}) {
        for (float aspect : {16.0f / 9, 0.75f}) {
            TerrainSettings settings;
            settings.fit = fit;
            // The default zoom of 1.03 would enlarge the picture and hide the exact framing.
            settings.zoom = 1;
            const TerrainView view(settings, aspect, 1.0f);
            const Matrix4 m = view.viewProjection(aspect);
            // Width is measured at the far edge, where perspective makes the field narrowest. Clip
            // space spans 2, so an extent of 1 after halving fills the output.
            const Float3 farLeft = projectedPoint(m, {-view.halfWidth, 0, -1});
            const Float3 farRight = projectedPoint(m, {view.halfWidth, 0, -1});
            const Float3 nearMiddle = projectedPoint(m, {0, 0, 1});
            const float width = (farRight.x - farLeft.x) / 2;
            const float height = (farLeft.y - nearMiddle.y) / 2;
            // Fitted: the larger extent just fits; filled: the smaller one just covers.
            const float framed = fit == ScreenFit::fit ? std::max(width, height) : std::min(width, height);
            EXPECT_NEAR(framed, 1, 1e-4) << fit.rawValue() << " " << aspect;
        }
    }
}

TEST(Matrix4, ProductsAndRows) {
    const Matrix4 a = Matrix4::rows({1, 2, 0, 0}, {0, 1, 0, 3}, {0, 0, 1, 0}, {0, 0, 0, 1});
    const Matrix4 b = Matrix4::rows({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1});
    const Matrix4 ab = a * b;
    // The factors do not commute, so this fixes the order: b scales the columns of a, making the 2
    // in row 0 into 6, whereas b * a would make it 4.
    EXPECT_EQ(ab, Matrix4::rows({2, 6, 0, 0}, {0, 3, 0, 3}, {0, 0, 4, 0}, {0, 0, 0, 1}));
    EXPECT_EQ(Matrix4::identity() * a, a);
    EXPECT_EQ(a(0, 1), 2);
    EXPECT_EQ(a.elements[4], 2);  // column 1, row 0
    // The point is taken with w = 1, so the last column adds a shift: row 1 gives 1 + 3 = 4.
    EXPECT_EQ(a.transform({1, 1, 1}), (std::array<float, 4>{3, 4, 1, 1}));
}
