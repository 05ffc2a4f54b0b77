// The line renderer drawn for real (scripts/with-display: Mesa's software OpenGL) and read
// back: the histograms of known points with storage buffers and with the counting pass, the
// targets and the trail, the glow, the framing, a shader that does not build, and the lines
// shown through the controller.
#include "app/visuals/LineRenderer.h"
#include "app/visuals/SceneView.h"
#include "app/visuals/VisualsRenderers.h"
#include "app/visuals/VisualsTestSupport.h"
#include "app/visuals/display/LineTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <array>

using namespace LineTest;

namespace {

// The program with its sketches replaced by known points: point n lies at the centre of x bin
// (n mod 140) − 6 and y bin (n / 140) mod 128, so bins −6 … −1 and 128 … 133 lie outside the
// range and count into the edge bins.
VisualsShaders::Sources knownPoints() {
    // Only line-program.glsl is altered, and a missing text passes on as nullopt; other files come
    // through as embedded.
    return [embedded = VisualsShaders::resources()](const QString& file) -> std::optional<QByteArray> {
        std::optional<QByteArray> text = embedded(file);
        if (file != QStringLiteral("line-program.glsl") || !text) return text;
        // The macro renames each sketchPoint inside the embedded text, so the definition added
        // after #undef does not clash with it, and code joined on later calls the known points. A
        // bin is 6.25 wide and bin 0 starts at −200: index 0 has x = −6 and lands at −234.375,
        // left of the range.
        return "#define sketchPoint realSketchPoint\n" + *text + R"(
#undef sketchPoint
vec3 sketchPoint(int sketch, uint index, float offset, float t, Wave wave) {
    float x = float(index % 140u) - 6.0;
    float y = float((index / 140u) % 128u);
    return vec3(-200.0 + 6.25 * (x + 0.5), -200.0 + 6.25 * (y + 0.5), 0.0);
}
)";
    };
}

// The counts `knownPoints` gives `points` points.
std::array<std::uint32_t, 512> knownCounts(std::uint32_t points) {
    // Four runs of 128 counts: x, y, then x and y again. Each point adds one to each run, so with
    // 10 000 points every run sums to 10 000.
    std::array<std::uint32_t, 512> counts{};
    for (std::uint32_t n = 0; n < points; ++n) {
        // Clamping puts columns 0 to 6 into bin 0 and columns 133 to 139 into bin 127. With 10 000
        // points there are 71 full rows and one of 60, so bin 0 gets 72 × 7 = 504 and bin 127 gets
        // 71 × 7 = 497.
        const int x = std::clamp(int(n % 140) - 6, 0, 127);
        const int y = int((n / 140) % 128);
        ++counts[std::size_t(x)];
        ++counts[std::size_t(128 + y)];
        ++counts[std::size_t(256 + x)];
        ++counts[std::size_t(384 + y)];
    }
    return counts;
}

// Adds red, green and blue of RGBA floats and skips alpha, so a black picture sums to 0 whatever
// its alpha is.
double lightSum(const std::vector<float>& pixels) {
    double sum = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    return sum;
}

class LineRendering : public LineGlScene {};

}  // namespace

TEST_F(LineRendering, KnownPointsCountIntoTheirBinsEitherWay) {
    for (const bool countingPass : {false, true}) {
        SCOPED_TRACE(countingPass ? "counting pass" : "storage buffers");
        LineFrame frame = frameOf(0, 1.0f);  // 10 000 points, one subdivision at this size
        // The callback reads `frame` by reference, so later edits to `frame.settings` reach the
        // next draw. `frame` is declared first and so outlives the renderer.
        LineRenderer renderer(*host, [&] { return frame; }, {knownPoints(), countingPass});
        EXPECT_EQ(renderer.histograms().storage(), !countingPass);
        drawFrame(renderer, {320, 180}, 1000);
        // The expected counts assume each of the 10 000 points is counted once, so another
        // subdivision stops the test before they are compared.
        ASSERT_EQ(renderer.lastDraw().uniforms.subdivisions, 1u);
        frame.settings.density = 0;  // the next frames count nothing
        // A frame's histograms are read during the following draw: this second draw brings in the
        // counts of the first.
        drawFrame(renderer, {320, 180}, 1000.02);
        ASSERT_EQ(renderer.histograms().framesRead(), 1u);
        EXPECT_EQ(renderer.histograms().counts(), knownCounts(10000));
        const std::optional<LineHistograms::Spans> measured = renderer.histograms().latest();
        ASSERT_TRUE(measured);
        EXPECT_EQ(measured->shown, measured->drawn) << "flat: the points show where they are drawn";

        // The third draw reads the second frame, which had density 0, so all 512 counts must be
        // zero.
        drawFrame(renderer, {320, 180}, 1000.04);
        ASSERT_EQ(renderer.histograms().framesRead(), 2u);
        EXPECT_EQ(renderer.histograms().counts(), (std::array<std::uint32_t, 512>{}));
        EXPECT_EQ(renderer.histograms().latest(), measured) << "a frame that counts nothing keeps the span";
    }
}

TEST_F(LineRendering, NewTargetsStartBlackAndTheTrailFades) {
    LineSettings settings;
    settings.trail = 0.9f;
    settings.glow = 0;
    LineFrame frame = frameOf(3, 2.0f, settings);
    LineRenderer renderer(*host, [&] { return frame; });
    drawFrame(renderer, {320, 180}, 1000);
    const double first = lightSum(texturePixels(gl, renderer.targets().light(), {320, 180}));
    EXPECT_GT(first, 0);
    EXPECT_EQ(renderer.lastDraw().kept, 0.9f) << "the first frame keeps the trail's own share";

    // Without new points, what the next frame holds is only what the trail kept, so the ratio of
    // the sums measures the fading alone.
    frame.settings.density = 0;
    drawFrame(renderer, {320, 180}, 1000 + 1.0 / 60);
    const double kept = lightSum(texturePixels(gl, renderer.targets().light(), {320, 180}));
    EXPECT_NEAR(kept / first, 0.9, 0.01) << "a sixtieth of a second keeps 0.9 of the light";

    // Density is still 0, so light found at the new size could only have come from the old
    // targets; the sum must be exactly 0.
    drawFrame(renderer, {240, 180}, 1000 + 2.0 / 60);
    EXPECT_EQ(renderer.targets().size(), QSize(240, 180));
    EXPECT_EQ(lightSum(texturePixels(gl, renderer.targets().light(), {240, 180})), 0) << "new targets: the trail starts again";
    EXPECT_FALSE(lit(frameImage(gl, drawable)));
}

TEST_F(LineRendering, WithoutGlowTheFrameIsTheLight) {
    // The same comparison runs with and without glow; the second run shows that the count of
    // differing pixels does react to glow.
    for (const float glow : {0.0f, 0.8f}) {
        LineSettings settings;
        settings.glow = glow;
        settings.brightness = 2.5f;
        LineFrame frame = frameOf(2, 4.0f, settings);
        LineRenderer renderer(*host, [&] { return frame; });
        drawFrame(renderer, {320, 180}, 1000);
        const std::vector<float> light = texturePixels(gl, renderer.targets().light(), {320, 180});
        const QImage shown = frameImage(gl, drawable).mirrored();  // bottom row first, as the light
        int differ = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                // Four floats a pixel, row after row: pixel (10, 2) starts at (2 × 320 + 10) × 4 =
                // 2600.
                const float* l = &light[(std::size_t(y) * 320 + std::size_t(x)) * 4];
                // The light is float and may exceed 1, while the frame has 8 bits a channel: 0.5
                // becomes 128 and 1.7 is cut to 255.
                const int expected[3] = {int(std::lround(std::clamp(l[0], 0.0f, 1.0f) * 255)),
                                         int(std::lround(std::clamp(l[1], 0.0f, 1.0f) * 255)),
                                         int(std::lround(std::clamp(l[2], 0.0f, 1.0f) * 255))};
                // One step of 255 is allowed for rounding that differs between the driver and
                // lround.
                if (std::abs(pixel.red() - expected[0]) > 1 || std::abs(pixel.green() - expected[1]) > 1 ||
                    std::abs(pixel.blue() - expected[2]) > 1)
                    ++differ;
            }
        if (glow == 0) EXPECT_EQ(differ, 0) << "glow 0 adds nothing";
        else EXPECT_GT(differ, 100) << "the glow spreads the light";
    }
}

TEST_F(LineRendering, DefaultSettingsDrawInsideTheFramedBounds) {
    LineFrame frame = frameOf(3, 6.0f);
    LineRenderer renderer(*host, [&] { return frame; });
    // The first draw has no earlier histogram to read, so the framing needs several frames; these
    // span 3.5 seconds.
    for (int i = 0; i < 8; ++i) drawFrame(renderer, {320, 180}, 1000 + i * 0.5);
    const QImage image = frameImage(gl, drawable);
    keep(image, QStringLiteral("lines-default"));
    EXPECT_TRUE(lit(image));

    // The framed bounds in pixels (bottom row first), a point's size more on each side.
    const LineUniforms& u = renderer.lastDraw().uniforms;
    const LineFraming::Bounds bounds = renderer.state().framing().bounds;
    // Takes a canvas point to a pixel position along one axis. Canvas y is negated because the
    // rows read back run upwards; clip 0 falls on 160 across or 90 up.
    const auto pixel = [&](Float2 p, int axis) {
        const float centred = axis == 0 ? p.x - u.centre.x : -(p.y - u.centre.y);
        const float clip = centred * u.scale * (axis == 0 ? u.canvasToClip.x : u.canvasToClip.y);
        return (clip + 1) / 2 * (axis == 0 ? 320.0f : 180.0f);
    };
    const float margin = u.sizeFrom + 1;
    const float left = pixel(bounds.low, 0) - margin;
    const float right = pixel(bounds.high, 0) + margin;
    // With y negated, the high bound gives the bottom edge and the low bound the top.
    const float bottom = pixel(bounds.high, 1) - margin;
    const float top = pixel(bounds.low, 1) + margin;
    ASSERT_LT(left, right);
    ASSERT_LT(bottom, top);
    EXPECT_GT(right - left, 320 * 0.3) << "the picture is framed, not left small";
    const std::vector<float> light = texturePixels(gl, renderer.targets().light(), {320, 180});
    double inside = 0;
    double all = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            const float* l = &light[(std::size_t(y) * 320 + std::size_t(x)) * 4];
            const double value = l[0] + l[1] + l[2];
            all += value;
            // Pixels are judged by their centres, hence the added half.
            if (x + 0.5 >= left && x + 0.5 <= right && y + 0.5 >= bottom && y + 0.5 <= top) inside += value;
        }
    // A wholly black picture gives 0 / 0, which is not a number and fails this comparison too.
    EXPECT_GT(inside / all, 0.97);
}

namespace {

class LinesThroughController : public VisualsTest::VisualsFixture {};

}  // namespace

TEST_F(LinesThroughController, ShowingTheLinesDrawsThemAndABrokenShaderTurnsThemOff) {
    {
        // The inner block destroys the first controller and its window before the second one is
        // set up.
        VisualsController::Setup made = setup(true);
        made.renderers = VisualsRenderers::standard();
        VisualsController controller(made);
        LineSettings settings;
        settings.sketch = 2;
        controller.setLineSettings(settings);
        controller.setEffect(VisualsEffect::lines);
        ASSERT_TRUE(controller.outputWindow());
        controller.outputWindow()->resize(320, 180);
        // The resize reaches the controller through events, so wait until it reports the new size.
        ASSERT_TRUE(AppTest::processUntil([&] { return controller.outputSize() == QSizeF(320, 180); }));
        ASSERT_TRUE(AppTest::processUntil([&] { return controller.live().has_value(); }, 20));
        AppTest::processFor(0.3);
        SceneView* view = controller.outputWindow()->findChild<SceneView*>();
        ASSERT_TRUE(view);
        // Grabs the view again and again, since a single grab could come before the first lit
        // frame.
        EXPECT_TRUE(AppTest::processUntil([&] { return lit(view->grabFramebuffer()); }, 20)) << "the lines are drawn";
    }

    VisualsController::Setup made = setup(true);
    made.renderers = [](VisualsEffect visual, VisualsHost& host, const VisualsLooks& looks) -> std::unique_ptr<VisualsRenderer> {
        if (visual != VisualsEffect::lines) return nullptr;
        LineRenderer::Options options;
        options.sources = [embedded = VisualsShaders::resources()](const QString& file) -> std::optional<QByteArray> {
            // An undeclared name makes the compile fail, and being unusual it can be looked for in
            // the reported message.
            if (file == QStringLiteral("line.vert")) return QByteArray("void main() { gl_Position = undefinedThing; }\n");
            return embedded(file);
        };
        return std::make_unique<LineRenderer>(host, looks.lines, options);
    };
    VisualsController controller(made);
    // The spy must be connected before setEffect: the failure is signalled during that call, and
    // the count is checked without processing events in between.
    QSignalSpy failed(&controller, &VisualsController::failed);
    controller.setEffect(VisualsEffect::lines);
    ASSERT_EQ(failed.count(), 1);
    const QString message = failed.front().front().toString();
    EXPECT_TRUE(message.contains(QStringLiteral("line.vert"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("undefinedThing"))) << "the driver's log: " << message.toStdString();
    EXPECT_EQ(controller.effect(), VisualsEffect::off);
    EXPECT_FALSE(controller.isOutputShown());
}
