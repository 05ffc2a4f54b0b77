// The terrain renderer drawn for real (scripts/with-display: Mesa's software OpenGL) and read
// back: the record as the program reads it, the crest's colour and the corners of stretches
// asked of the program, the levels following a camera image and decaying without one, the rows
// of a fractional count, and a change of size.
#include "app/visuals/TerrainRenderer.h"
#include "app/visuals/TerrainUniforms.h"
#include "app/visuals/display/LineTestSupport.h"

#include <gtest/gtest.h>

#include <QOpenGLShaderProgram>

#include <cmath>
#include <cstring>

using namespace LineTest;

namespace {

// Copies every field of the terrain's record, in order, into 44 words (the eye's padding left
// out).
const QByteArray terrainEcho = R"(
layout(local_size_x = 1) in;
layout(std430, binding = 7) writeonly buffer Words { uint words[43]; };
void put(inout int at, float value) { words[at++] = floatBitsToUint(value); }
void put(inout int at, uint value) { words[at++] = value; }
void put(inout int at, vec2 value) { put(at, value.x); put(at, value.y); }
void main() {
    int at = 0;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) put(at, u.viewProjection[column][row]);
    put(at, u.eye.x); put(at, u.eye.y); put(at, u.eye.z);
    put(at, u.viewport); put(at, u.cameraScale); put(at, u.samples); put(at, u.rows); put(at, u.rowCount);
    put(at, u.halfWidth); put(at, u.follow); put(at, u.hasCamera); put(at, u.peakHeight); put(at, u.lineWidth);
    put(at, u.brightness); put(at, u.hue); put(at, u.hueSpread); put(at, u.colorAmount); put(at, u.fogNear);
    put(at, u.fogFar); put(at, u.along); put(at, u.across); put(at, u.reach);
}
)";

// One question to the program per invocation: mode 0 the crest of point (column, row) at a
// level (pixel, ground, colour), mode 1 corner `vertex` of stretch `instance`.
const QByteArray terrainProbe = R"(
layout(local_size_x = 1) in;
struct RidgeProbe {
    int mode;
    int row;
    float column;
    float level;
    int instance;
    int vertex;
    int pad0;
    int pad1;
};
layout(std430, binding = 2) readonly buffer Probes { RidgeProbe probes[]; };
layout(std430, binding = 3) writeonly buffer Answers { vec4 answers[]; };  // two a probe
void main() {
    uint i = gl_GlobalInvocationID.x;
    RidgeProbe p = probes[i];
    if (p.mode == 0) {
        Crest c = crest(onField(p.column, float(p.row)), p.level, p.row);
        answers[2u * i] = vec4(c.pixel, c.ground, 0.0);
        answers[2u * i + 1u] = vec4(c.colour, 0.0);
    } else {
        RidgeCorner c = ridgeCorner(p.instance, p.vertex);
        answers[2u * i] = c.position;
        answers[2u * i + 1u] = vec4(c.fromColour + c.toColour, 0.0);
    }
}
)";

struct RidgeProbe {
    std::int32_t mode = 0;
    std::int32_t row = 0;
    float column = 0;
    float level = 0;
    std::int32_t instance = 0;
    std::int32_t vertex = 0;
    std::int32_t pad[2] = {};
};

struct RidgeAnswer {
    std::array<float, 4> first;
    std::array<float, 4> second;
};

VisualsShaders::Sources withTestPieces() {
    return [embedded = VisualsShaders::resources()](const QString& file) -> std::optional<QByteArray> {
        if (file == QStringLiteral("echo.comp")) return terrainEcho;
        if (file == QStringLiteral("probe.comp")) return terrainProbe;
        return embedded(file);
    };
}

// A camera image whose pixels are `bright` (255) where `lit(u, v)` holds, else black.
template <class Lit>
std::shared_ptr<const CameraImage> imageOf(int width, int height, Lit lit) {
    auto image = std::make_shared<CameraImage>();
    image->width = width;
    image->height = height;
    image->luma.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->luma[std::size_t(y * width + x)] = lit((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height)) ? 255 : 0;
    return image;
}

class TerrainRendering : public LineGlScene {
protected:
    TerrainSettings settings;
    std::shared_ptr<LatestFrame> frames = std::make_shared<LatestFrame>();

    // The levels, row by row.
    std::vector<float> levelsOf(const TerrainRenderer& renderer) {
        std::vector<float> levels(std::size_t(TerrainRenderer::levelColumns) * TerrainRenderer::levelRows);
        gl.glBindTexture(GL_TEXTURE_2D, renderer.levels());
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, levels.data());
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        return levels;
    }

    // Runs `shader` (after the program's pieces) once per probe with `record` and the levels of
    // `renderer`.
    std::vector<RidgeAnswer> ask(const TerrainUniforms& record, const TerrainRenderer& renderer, const std::vector<RidgeProbe>& probes) {
        const std::unique_ptr<QOpenGLShaderProgram> program = VisualsShaders::program(
            {{QOpenGLShader::Compute,
              {QStringLiteral("color-wheel.glsl"), QStringLiteral("terrain-program.glsl"), QStringLiteral("probe.comp")}}},
            {}, withTestPieces());
        GLuint buffers[3] = {};
        gl.glGenBuffers(3, buffers);
        gl.glBindBuffer(GL_UNIFORM_BUFFER, buffers[0]);
        gl.glBufferData(GL_UNIFORM_BUFFER, sizeof record, &record, GL_STATIC_DRAW);
        gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[0]);
        gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[1]);
        gl.glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(probes.size() * sizeof(RidgeProbe)), probes.data(), GL_STATIC_DRAW);
        gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, buffers[1]);
        gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[2]);
        gl.glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(probes.size() * sizeof(RidgeAnswer)), nullptr, GL_STATIC_READ);
        gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffers[2]);
        program->bind();
        program->setUniformValue("levelTexture", 0);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, renderer.levels());
        gl.glDispatchCompute(GLuint(probes.size()), 1, 1);
        gl.glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        std::vector<RidgeAnswer> answers(probes.size());
        gl.glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(answers.size() * sizeof(RidgeAnswer)), answers.data());
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glDeleteBuffers(3, buffers);
        return answers;
    }
};

}  // namespace

TEST_F(TerrainRendering, TheProgramReadsEveryFieldOfTheRecord) {
    const auto record = distinctRecord<TerrainUniforms>();
    const std::unique_ptr<QOpenGLShaderProgram> echo = VisualsShaders::program(
        {{QOpenGLShader::Compute,
          {QStringLiteral("color-wheel.glsl"), QStringLiteral("terrain-program.glsl"), QStringLiteral("echo.comp")}}},
        {}, withTestPieces());
    std::vector<std::uint32_t> expected = wordsOf(record);
    expected.erase(expected.begin() + 19);  // the eye's padding
    EXPECT_EQ(echoed(gl, *echo, record, 43), expected);
}

TEST_F(TerrainRendering, CrestsTakeTheirColourFromTheLevelAndTheRow) {
    settings.rows = 90.4f;
    settings.hue = 0;
    settings.color = 1;
    settings.brightness = 1.2f;
    TerrainRenderer renderer(*host, [&] { return settings; }, frames);
    drawFrame(renderer, {320, 180}, 1000);
    const TerrainDraw draw = renderer.lastDraw();
    EXPECT_EQ(draw.uniforms.rows, 91u);
    EXPECT_EQ(draw.instances, 91u * (draw.uniforms.samples - 1));

    const std::vector<RidgeAnswer> crests = ask(draw.uniforms, renderer,
                                           {{0, 89, 40, 0}, {0, 90, 40, 0}, {0, 88, 40, 0}, {0, 89, 40, 1}});
    // Level 0: 0.45 of the light, the hue 0.04 of a turn back: 0.71, between blue and magenta.
    const TerrainUniforms& u = draw.uniforms;
    const auto fogAt = [&](int row) {
        const float across = ((float(row) + 0.5f) * 2 / u.rowCount - 1) * u.reach[1];
        const float along = (40.0f / float(u.samples - 1) * 2 - 1) * u.reach[0];
        const float x = along * u.along[0] + across * u.across[0];
        const float z = along * u.along[1] + across * u.across[1];
        const float d = std::hypot(x - u.eye[0], 0 - u.eye[1], z - u.eye[2]);
        const float r = std::clamp((d - u.fogNear) / (u.fogFar - u.fogNear), 0.0f, 1.0f);
        return 1 - 0.92f * r * r * (3 - 2 * r);
    };
    const std::array<float, 4> flat = crests[0].second;
    const float light = 1.2f * 0.45f * fogAt(89);
    EXPECT_NEAR(flat[2], light, 1e-4f) << "blue full";
    EXPECT_NEAR(flat[1], 0, 1e-4f) << "no green";
    EXPECT_NEAR(flat[0], light * 0.26f, 1e-3f) << "a quarter red";
    EXPECT_NEAR(crests[1].second[2] / (1.2f * 0.45f * fogAt(90)), 0.4f, 1e-4f)
        << "the row the count glides towards shows 0.4 of its light";
    EXPECT_NEAR(crests[2].second[2] / (1.2f * 0.45f * fogAt(88)), 1.0f, 1e-4f);
    EXPECT_LT(crests[3].first[1], crests[0].first[1]) << "a raised point shows higher up the output";
    EXPECT_EQ(crests[3].first[2], crests[0].first[2]) << "over the same ground";
}

TEST_F(TerrainRendering, StretchCornersOfTheCurtainsAndLines) {
    settings.rows = 90.4f;
    TerrainRenderer renderer(*host, [&] { return settings; }, frames);
    drawFrame(renderer, {320, 180}, 1000);
    const TerrainUniforms& u = renderer.lastDraw().uniforms;
    const int segments = int(u.samples) - 1;
    std::vector<RidgeProbe> probes;
    for (const int instance : {0, 45 * segments + 30, 89 * segments + 50, 90 * segments + 10})
        for (int vertex = 0; vertex < 12; ++vertex) probes.push_back({1, 0, 0, 0, instance, vertex, {}});
    const std::vector<RidgeAnswer> corners = ask(u, renderer, probes);
    const auto pixelY = [&](const RidgeAnswer& a) { return (1 - a.first[1]) / 2 * u.viewport[1]; };
    for (std::size_t stretch = 0; stretch < 3; ++stretch) {
        SCOPED_TRACE(stretch);
        const RidgeAnswer* c = &corners[stretch * 12];
        // Flat: the crest lies on the ground, and the curtain still reaches a pixel below it.
        EXPECT_NEAR(pixelY(c[2]) - pixelY(c[0]), 1.0f, 1e-3f);
        EXPECT_NEAR(pixelY(c[5]) - pixelY(c[1]), 1.0f, 1e-3f);
        // The line is the line width plus two pixels wide about the crest.
        EXPECT_NEAR(pixelY(c[8]) - pixelY(c[6]), u.lineWidth + 2, 1e-2f);
    }
    // Row 90 of a count of 90.4 lies past the field's near edge: nothing drawn.
    for (int vertex = 0; vertex < 12; ++vertex) {
        const RidgeAnswer& c = corners[3 * 12 + std::size_t(vertex)];
        EXPECT_EQ(c.first, (std::array<float, 4>{0, 0, 0, 1}));
        EXPECT_EQ(c.second, (std::array<float, 4>{}));
    }

    // Seen edge-on (every point projected onto the output's centre) a stretch still draws a
    // band a pixel long across x and the line's width down.
    TerrainUniforms edgeOn = u;
    edgeOn.viewProjection = {};
    edgeOn.viewProjection[15] = 1;
    std::vector<RidgeProbe> band;
    for (int vertex = 6; vertex < 12; ++vertex) band.push_back({1, 0, 0, 0, 45 * segments + 30, vertex, {}});
    const std::vector<RidgeAnswer> line = ask(edgeOn, renderer, band);
    const auto pixelX = [&](const RidgeAnswer& a) { return (a.first[0] + 1) / 2 * u.viewport[0]; };
    // Corners 0 1 2 2 1 3: a's corners (0, 2) half a pixel left of the centre, b's half right.
    EXPECT_NEAR(pixelX(line[0]), u.viewport[0] / 2 - 0.5f, 1e-3f);
    EXPECT_NEAR(pixelX(line[1]), u.viewport[0] / 2 + 0.5f, 1e-3f);
    EXPECT_NEAR(pixelY(line[2]) - pixelY(line[0]), u.lineWidth + 2, 1e-3f);
}

TEST_F(TerrainRendering, LevelsFollowTheCameraAndDecayWithoutIt) {
    TerrainRenderer renderer(*host, [&] { return settings; }, frames);
    frames->setBuffer(imageOf(64, 36, [](float, float) { return true; }));
    drawFrame(renderer, {320, 180}, 1000);
    EXPECT_EQ(renderer.lastDraw().uniforms.hasCamera, 1u);
    const std::vector<float> first = levelsOf(renderer);
    EXPECT_EQ(*std::max_element(first.begin(), first.end()), 0.0f) << "the first frame follows nothing: flat";

    drawFrame(renderer, {320, 180}, 1001);
    const std::size_t cell = 45 * TerrainRenderer::levelColumns + 50;
    EXPECT_NEAR(levelsOf(renderer)[cell], 1.0f, 1e-3f) << "a second later the levels are the image";

    frames->setBuffer(nullptr);
    drawFrame(renderer, {320, 180}, 1001.1);
    EXPECT_EQ(renderer.lastDraw().uniforms.hasCamera, 0u);
    const std::vector<float> decayed = levelsOf(renderer);
    EXPECT_NEAR(decayed[cell], std::exp(-1.0f), 1e-3f) << "a tenth of a second without the camera: e⁻¹ left";
    EXPECT_EQ(decayed[45 * TerrainRenderer::levelColumns + 1023], 0.0f) << "points past the samples are not touched";

    // A new size rebuilds the light and glow and keeps the levels (no time passes: no following).
    drawFrame(renderer, {240, 135}, 1001.1);
    EXPECT_EQ(renderer.targets().size(), QSize(240, 135));
    EXPECT_EQ(levelsOf(renderer)[cell], decayed[cell]);
}

TEST_F(TerrainRendering, BrightPartsOfTheImageRaiseTheRowsUnderThem) {
    // Only the top left quarter is bright; the rows turn a little to show the image stays put.
    settings.rotation = 20;
    settings.fit = ScreenFit::stretch;
    TerrainRenderer renderer(*host, [&] { return settings; }, frames);
    frames->setBuffer(imageOf(64, 36, [](float x, float y) { return x < 0.5f && y < 0.5f; }));
    drawFrame(renderer, {320, 180}, 1000);
    drawFrame(renderer, {320, 180}, 1002);
    const std::vector<float> levels = levelsOf(renderer);
    const TerrainUniforms& u = renderer.lastDraw().uniforms;
    const TerrainView& view = *renderer.state().view();
    int bright = 0;
    int dark = 0;
    for (std::uint32_t row = 0; row < u.rows; ++row)
        for (std::uint32_t column = 0; column < u.samples; ++column) {
            const float along = (float(column) / float(u.samples - 1) * 2 - 1) * u.reach[0];
            const float across = ((float(row) + 0.5f) * 2 / u.rowCount - 1) * u.reach[1];
            const Float2 field{along * u.along[0] + across * u.across[0], along * u.along[1] + across * u.across[1]};
            const Float2 image = view.imagePoint(field);
            const float level = levels[row * TerrainRenderer::levelColumns + column];
            // Cells near an edge of the bright quarter or of the image average both sides.
            const bool clear = std::abs(image.x - 0.5f) > 0.05f && std::abs(image.y - 0.5f) > 0.05f;
            if (!clear) continue;
            if (image.x < 0.5f && image.y < 0.5f) {
                EXPECT_NEAR(level, 1.0f, 1e-3f) << row << ", " << column;
                ++bright;
            } else {
                EXPECT_NEAR(level, 0.0f, 1e-3f) << row << ", " << column;
                ++dark;
            }
        }
    EXPECT_GT(bright, 1000);
    EXPECT_GT(dark, 3000);
    const QImage shown = frameImage(gl, drawable);
    keep(shown, QStringLiteral("terrain-quarter"));
    EXPECT_TRUE(lit(shown));
}
