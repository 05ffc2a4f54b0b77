// The universe renderer drawn for real (scripts/with-display: Mesa's software OpenGL) and read
// back: the record as the program reads it, the fade of the particles past the setting, the
// particle count's limits, and the first frame in the box.
#include "app/visuals/StoredSettings.h"
#include "app/visuals/UniverseRenderer.h"
#include "app/visuals/UniverseUniforms.h"
#include "app/visuals/display/LineTestSupport.h"

#include <gtest/gtest.h>

#include <QOpenGLShaderProgram>


using namespace LineTest;
using UniverseStep::Particle;

namespace {

// Copies every field of the universe's record, in order, into 59 words.
const QByteArray universeEcho = R"(
layout(local_size_x = 1) in;
layout(std430, binding = 7) writeonly buffer Words { uint words[59]; };
void put(inout int at, float value) { words[at++] = floatBitsToUint(value); }
void put(inout int at, uint value) { words[at++] = value; }
void main() {
    int at = 0;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) put(at, u.viewProjection[column][row]);
    for (int i = 0; i < 4; ++i) put(at, u.world[i]);
    for (int i = 0; i < 4; ++i) put(at, u.cellSize[i]);
    for (int i = 0; i < 4; ++i) put(at, u.grid[i]);
    put(at, u.viewScale.x); put(at, u.viewScale.y); put(at, u.viewport.x); put(at, u.viewport.y);
    put(at, u.count); put(at, u.cells); put(at, u.frame); put(at, u.species); put(at, u.scatter); put(at, u.tiles);
    put(at, u.fadeCount); put(at, u.radius); put(at, u.collision); put(at, u.force); put(at, u.keep);
    put(at, u.step); put(at, u.noise); put(at, u.isolation); put(at, u.size); put(at, u.flatPixels);
    put(at, u.focalPixels); put(at, u.into); put(at, u.depthScale); put(at, u.brightness); put(at, u.hue);
    put(at, u.spread); put(at, u.colorAmount); put(at, u.flow); put(at, u.flowScale); put(at, u.flowTime);
    put(at, u.focus);
}
)";

UniverseFrame universeFrame(UniverseSettings settings) {
    UniverseLook look;
    look.step = 0.01f;
    return {look, std::move(settings)};
}

// Still, white, without glow or trail: discs stay where they are written.
UniverseSettings stillSettings() {
    UniverseSettings settings;
    settings.force = 0;
    settings.friction = 0;
    settings.temperature = 0;
    settings.color = 0;
    settings.glow = 0;
    settings.trail = 0;
    settings.zoom = 1;
    settings.size = 12;
    settings.radius = 0.03f;
    return settings;
}

// The red light in the 7 × 7 pixels round (x, y) (bottom row 0) of a 320 × 180 light target.
double lightAround(const std::vector<float>& pixels, int x, int y) {
    double sum = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) sum += pixels[(std::size_t(y + dy) * 320 + std::size_t(x + dx)) * 4];
    return sum;
}

// The brightest channel of any pixel of `image`.
int maxPixel(const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            most = std::max({most, colour.red(), colour.green(), colour.blue()});
        }
    return most;
}

// The stored default universe record with the kick's push on the zoom at `amount`, as the
// user defaults would hold it after a hand edit.
std::string storedWithZoomPush(const char* amount) {
    Json record = UniverseSettings();
    for (Json& route : record["routes"])
        if (route["source"] == "kick" && route["target"] == "zoom") route["amount"] = JsonCoding::parse(amount);
    return JsonCoding::write(record);
}

class UniverseRendering : public LineGlScene {};

}  // namespace

TEST_F(UniverseRendering, TheProgramReadsEveryFieldOfTheRecord) {
    const auto record = distinctRecord<UniverseUniforms>();
    const auto sources = [embedded = VisualsShaders::resources()](const QString& file) -> std::optional<QByteArray> {
        if (file == QStringLiteral("echo.comp")) return universeEcho;
        return embedded(file);
    };
    const std::unique_ptr<QOpenGLShaderProgram> echo = VisualsShaders::program(
        {{QOpenGLShader::Compute, {QStringLiteral("universe-program.glsl"), QStringLiteral("echo.comp")}}},
        "#define MAX_SPECIES 12\n", sources);
    std::vector<std::uint32_t> expected = wordsOf(record);
    expected.pop_back();  // the block's padding
    EXPECT_EQ(echoed(gl, *echo, record, 59), expected);
}

TEST_F(UniverseRendering, ParticlesPastTheSettingFadeOut) {
    UniverseSettings settings = stillSettings();
    settings.particles = -5;
    UniverseRenderer renderer(*host, [&] { return universeFrame(settings); });
    drawFrame(renderer, {320, 180}, 1000);  // seeds, draws nothing
    EXPECT_EQ(renderer.lastDraw().uniforms.count, 0u);
    EXPECT_EQ(renderer.lastDraw().instances, 0u);
    EXPECT_FALSE(lit(frameImage(gl, drawable))) << "a negative count draws nothing";

    // Particle 0 alone at pixel (80, 90), particle 20000 alone at (240, 90), the rest in stacks
    // of a hundred far from both (stacked particles do not see each other).
    const float aspect = 320.0f / 180.0f;
    const auto atPixel = [&](int x, int y) {
        Particle p;
        p.position = {(float(x) + 0.5f) / 320 * aspect, (float(y) + 0.5f) / 180, 0, 0};
        return p;
    };
    std::vector<Particle> particles(20001);
    for (std::size_t i = 0; i < particles.size(); ++i) particles[i] = atPixel(10 + int(i % 25) * 12, 10 + int(i / 25 % 8) * 7);
    particles[0] = atPixel(80, 90);
    particles[20000] = atPixel(240, 90);
    renderer.simulation().write(gl, particles);
    settings.particles = 20000.5f;
    drawFrame(renderer, {320, 180}, 1000 + 1.0 / 60);
    EXPECT_EQ(renderer.lastDraw().uniforms.count, 20001u);
    const std::vector<float> light = texturePixels(gl, renderer.light(), {320, 180});
    const double first = lightAround(light, 80, 90);
    ASSERT_GT(first, 0.1);
    EXPECT_NEAR(lightAround(light, 240, 90) / first, 0.5 / 1000.025, 1e-5) << "particle 20000 shows at 0.0005 of its light";
    EXPECT_EQ(renderer.simulation().particles(gl, 1)[0].position, particles[0].position) << "nothing moved";
}

TEST_F(UniverseRendering, AtMost32768ParticlesAreSimulated) {
    UniverseSettings settings;
    settings.particles = 40000;
    settings.radius = 0.03f;
    UniverseRenderer renderer(*host, [&] { return universeFrame(settings); });
    drawFrame(renderer, {160, 90}, 1000);
    EXPECT_EQ(renderer.lastDraw().uniforms.count, 32768u);
    EXPECT_EQ(renderer.lastDraw().instances, 9u * 32768u);
    EXPECT_TRUE(lit(frameImage(gl, drawable)));
}

TEST_F(UniverseRendering, TheFirstFrameInTheBoxScattersDepths) {
    UniverseSettings settings;
    settings.particles = 4096;
    settings.space = UniverseSpace::volume;
    settings.depth = 0.8f;
    UniverseRenderer renderer(*host, [&] { return universeFrame(settings); });
    drawFrame(renderer, {320, 180}, 1000);
    EXPECT_EQ(renderer.lastDraw().uniforms.scatter, 1u);
    EXPECT_EQ(renderer.lastDraw().uniforms.depthScale, 1.0f);
    EXPECT_EQ(renderer.lastDraw().uniforms.tiles, 1u);
    const std::vector<Particle> particles = renderer.simulation().particles(gl, 4096);
    float low = 1;
    float high = 0;
    for (const Particle& p : particles) {
        low = std::min(low, p.position[2]);
        high = std::max(high, p.position[2]);
    }
    EXPECT_GE(low, 0.0f);
    EXPECT_LT(low, 0.05f);
    EXPECT_LE(high, 0.8f);
    EXPECT_GT(high, 0.75f) << "the whole depth is used";
    const QImage shown = frameImage(gl, drawable);
    keep(shown, QStringLiteral("universe-box"));
    EXPECT_TRUE(lit(shown));

    // Back to flat over the fade, and at its end every depth is 0.
    settings.space = UniverseSpace::flat;
    drawFrame(renderer, {320, 180}, 1010);
    EXPECT_EQ(renderer.lastDraw().uniforms.world[2], 0.0f);
    for (const Particle& p : renderer.simulation().particles(gl, 4096)) ASSERT_EQ(p.position[2], 0.0f);
}

TEST_F(UniverseRendering, ASizeChangeStartsTheLightAgain) {
    UniverseSettings settings;
    settings.particles = 4096;
    settings.trail = 0.9f;
    UniverseRenderer renderer(*host, [&] { return universeFrame(settings); });
    drawFrame(renderer, {320, 180}, 1000);
    EXPECT_EQ(renderer.halfTargets().size(), QSize(160, 90));
    settings.particles = -5;
    drawFrame(renderer, {240, 180}, 1000.02);
    EXPECT_EQ(renderer.halfTargets().size(), QSize(120, 90));
    const std::vector<float> light = texturePixels(gl, renderer.light(), {240, 180});
    double sum = 0;
    for (std::size_t i = 0; i < light.size(); i += 4) sum += light[i];
    EXPECT_EQ(sum, 0) << "new targets start black";
}

TEST_F(UniverseRendering, AStoredPushAmountBeyondItsRangeStillDraws) {
    struct Case {
        const char* amount;
        float read;  // the amount as the record is read back
    };
    const Case cases[] = {{"3", 3}, {"3e38", 3}, {"-1e30", 0}};
    for (const Case& c : cases) {
        const StoredSettings::Read<UniverseSettings> read = StoredSettings::read<UniverseSettings>(storedWithZoomPush(c.amount));
        ASSERT_EQ(read.unread.count(), 0u) << c.amount;
        const UniverseSettings* stored = &read.settings;
        for (const Route<UniverseTarget>& route : stored->routes) {
            if (route.target == UniverseTarget::zoom) {
                EXPECT_EQ(route.amount, c.read) << c.amount;
            }
        }
        // Fewer particles keep the software renderer quick; the zoom alone decides whether any
        // of them is seen.
        UniverseSettings settings = *stored;
        settings.particles = 4096;

        // The controller's steps for a fifth of a second of music that starts on a kick.
        UniverseScene scene;
        UniverseGlide glide;
        UniverseFrame frame;
        UniverseRenderer renderer(*host, [&] { return frame; });
        LineMoment moment;
        moment.isSounding = true;
        moment.bpm = 120;
        moment.pulse = 1;
        int brightest = 0;
        for (int step = 0; step < 12; ++step) {
            const double seconds = step == 0 ? 0 : 1.0 / 60;
            const UniverseSettings glided = glide.follow(settings, seconds);
            frame.look = scene.follow(moment, seconds, glided.speed, settings.rules, settings.routes);
            frame.settings = glided.drawn(frame.look);
            drawFrame(renderer, {320, 180}, 1000 + step / 60.0);
            if (step >= 4) brightest = std::max(brightest, maxPixel(frameImage(gl, drawable)));
        }
        EXPECT_GT(brightest, 32) << "amount " << c.amount << ": the universe is drawn";
    }
}
