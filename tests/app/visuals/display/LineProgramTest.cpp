// The line program on the GPU (Mesa's software OpenGL) against the CPU reference of
// visuals-core/LinePoints: the frame's record read back field by field, the twenty sketches,
// the random values, the sketch indices past 32-bit products, the lift into each space; and the
// vertex stage's points caught by transform feedback: shade, echo layers, density.
#include "app/visuals/LineFrameState.h"
#include "app/visuals/LineUniforms.h"
#include "app/visuals/display/LineTestSupport.h"
#include "platform/Decimal.h"

#include <gtest/gtest.h>

#include <QOpenGLShaderProgram>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

using namespace LineTest;

namespace {

// Copies every field of the record, in order, into 46 words.
const QByteArray echoShader = R"(
layout(local_size_x = 1) in;
layout(std430, binding = 3) writeonly buffer Words { uint words[46]; };
void put(inout int at, float value) { words[at++] = floatBitsToUint(value); }
void put(inout int at, uint value) { words[at++] = value; }
void put(inout int at, int value) { words[at++] = uint(value); }
void put(inout int at, vec2 value) { put(at, value.x); put(at, value.y); }
void main() {
    int at = 0;
    put(at, u.canvasToClip); put(at, u.centre); put(at, u.rotation); put(at, u.histogramRange);
    put(at, u.sketchFrom); put(at, u.sketchTo); put(at, u.pointsFrom); put(at, u.pointsTo); put(at, u.count);
    put(at, u.morph); put(at, u.timeFrom); put(at, u.timeTo); put(at, u.alphaFrom); put(at, u.alphaTo);
    put(at, u.amplitude); put(at, u.frequency); put(at, u.phase); put(at, u.density); put(at, u.scale);
    put(at, u.brightness); put(at, u.sizeFrom); put(at, u.sizeTo); put(at, u.strideFrom); put(at, u.strideTo);
    put(at, u.subdivisionsFrom); put(at, u.subdivisionsTo); put(at, u.subdivisions);
    put(at, u.hue); put(at, u.hueSpread); put(at, u.colorAmount); put(at, u.space); put(at, u.layers);
    put(at, u.radius); put(at, u.depth); put(at, u.orbitCos); put(at, u.orbitSin); put(at, u.tiltCos);
    put(at, u.tiltSin); put(at, u.distance); put(at, u.echoFrom); put(at, u.echoTo); put(at, u.echoFade);
}
)";

// One question to the program per invocation: mode 0 a sketch point (and the random value of
// its index), 1 a sketch index, 2 a placed point.
const QByteArray probeShader = R"(
layout(local_size_x = 64) in;
struct Probe {
    int sketch;
    uint index;
    float offset;
    float t;
    uint points;
    uint count;
    uint layer;
    float wave;
};
layout(std430, binding = 2) readonly buffer Probes { Probe probes[]; };
layout(std430, binding = 3) writeonly buffer Answers { uvec4 answers[]; };
uniform uint probeCount;
uniform int mode;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= probeCount) return;
    Probe p = probes[i];
    if (mode == 0) {
        vec3 point = sketchPoint(p.sketch, p.index, p.offset, p.t, Wave(u.amplitude, u.frequency, u.phase));
        answers[i] = uvec4(floatBitsToUint(point), floatBitsToUint(random(p.index, 7u)));
    } else if (mode == 1) {
        answers[i] = uvec4(sketchIndex(p.index, p.points, p.count), 0u, 0u, 0u);
    } else {
        answers[i] = uvec4(floatBitsToUint(place(vec2(p.offset, p.t), p.wave, p.index, p.layer)), 0u);
    }
}
)";

// Has to keep the field order and types of the shader's Probe, because the array is uploaded as
// raw bytes. In mode 2 offset and t carry the x and y of the point to place.
struct Probe {
    std::int32_t sketch = 0;
    std::uint32_t index = 0;
    float offset = 0;
    float t = 0;
    std::uint32_t points = 0;
    std::uint32_t count = 0;
    std::uint32_t layer = 0;
    float wave = 0;
};
// The shader's buffer packs eight 4-byte scalars without padding, so its stride is 32 bytes too.
// With another size here, each probe after the first would be read from the wrong place.
static_assert(sizeof(Probe) == 32);

// The sources of the program with the test's own shaders added.
VisualsShaders::Sources withTestShaders() {
    // The lambda keeps its own copy of the embedded lookup. The two test names are answered first,
    // and any other name, such as line-program.glsl, goes on to that lookup.
    return [embedded = VisualsShaders::resources()](const QString& file) -> std::optional<QByteArray> {
        if (file == QStringLiteral("echo.comp")) return echoShader;
        if (file == QStringLiteral("probe.comp")) return probeShader;
        return embedded(file);
    };
}

// Undoes the shader's floatBitsToUint bit by bit, without converting the number. At least three
// words must follow the pointer.
Float3 floats(const std::uint32_t* words) {
    return {std::bit_cast<float>(words[0]), std::bit_cast<float>(words[1]), std::bit_cast<float>(words[2])};
}

// Some sketch points may be infinite or not a number, and no tolerance can compare those, so the
// tests sort them out with this first.
bool finite(const Float3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Runs the line program as a compute shader: the record goes in at uniform binding 0, probes at
// storage binding 2, and results come back from binding 3. This destructor runs before that of the
// base class, so gl can still be used to delete the buffers.
class LineProgram : public LineGlScene {
protected:
    GLuint uniforms = 0;
    // Every buffer made by storage, kept until the test ends. Each call of ask adds two.
    std::vector<GLuint> buffers;

    ~LineProgram() override {
        // OpenGL ignores the name 0, so this also holds for a test that never set a record.
        gl.glDeleteBuffers(1, &uniforms);
        for (GLuint buffer : buffers) gl.glDeleteBuffers(1, &buffer);
    }

    void setUniforms(const LineUniforms& record) {
        // The buffer is made on the first call and refilled on later ones, so a test can set one
        // record after another.
        if (!uniforms) gl.glGenBuffers(1, &uniforms);
        gl.glBindBuffer(GL_UNIFORM_BUFFER, uniforms);
        gl.glBufferData(GL_UNIFORM_BUFFER, sizeof record, &record, GL_STATIC_DRAW);
        gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniforms);
    }

    // Null data reserves the bytes without filling them, which is how the answer buffers are made.
    // Binding a new buffer replaces the one bound at that number before, but the old one lives on
    // in buffers.
    GLuint storage(GLuint binding, const void* data, std::size_t bytes) {
        GLuint buffer = 0;
        gl.glGenBuffers(1, &buffer);
        gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
        gl.glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(bytes), data, GL_DYNAMIC_COPY);
        gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
        buffers.push_back(buffer);
        return buffer;
    }

    std::vector<std::uint32_t> read(GLuint buffer, std::size_t words) {
        std::vector<std::uint32_t> out(words);
        // Writes made by a shader are not ordered before later buffer reads on their own. Without
        // this barrier the copy below could return old contents.
        gl.glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
        gl.glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(words * 4), out.data());
        return out;
    }

    std::unique_ptr<QOpenGLShaderProgram> compute(const QString& main) {
        // The test's main file comes last because it uses u, sketchPoint and place without
        // declaring them.
        return VisualsShaders::program(
            {{QOpenGLShader::Compute, {QStringLiteral("color-wheel.glsl"), QStringLiteral("line-program.glsl"), main}}}, {},
            withTestShaders());
    }

    // The program's answers (4 words each) to `probes` in `mode`.
    std::vector<std::uint32_t> ask(int mode, const std::vector<Probe>& probes) {
        const auto program = compute(QStringLiteral("probe.comp"));
        storage(2, probes.data(), probes.size() * sizeof(Probe));
        // One answer is a uvec4, hence 16 bytes for each probe here and 4 words for each in the
        // read below.
        const GLuint answers = storage(3, nullptr, probes.size() * 16);
        program->bind();
        gl.glUniform1ui(program->uniformLocation("probeCount"), GLuint(probes.size()));
        gl.glUniform1i(program->uniformLocation("mode"), mode);
        // Rounds up to whole groups of 64. 65 probes give (65 + 63) / 64 = 2 groups, so 128
        // invocations, and the shader's check against probeCount makes the last 63 return without
        // writing.
        gl.glDispatchCompute(GLuint((probes.size() + 63) / 64), 1, 1);
        program->release();
        return read(answers, probes.size() * 4);
    }
};

}  // namespace

TEST_F(LineProgram, TheRecordArrivesFieldByField) {
    // The From and To of each pair differ, so a swap between them would show. The negative
    // sketchFrom also checks that a signed value survives the trip through unsigned words.
    LineUniforms record;
    record.canvasToClip = {0.125f, 0.25f};
    record.centre = {201.5f, 198.25f};
    record.rotation = {0.5f, -0.75f};
    record.histogramRange = {-200, 600};
    record.sketchFrom = -3;
    record.sketchTo = 19;
    record.pointsFrom = 10000;
    record.pointsTo = 120000;
    record.count = 120000;
    record.morph = 0.375f;
    record.timeFrom = 11.5f;
    record.timeTo = -2.25f;
    record.alphaFrom = 0.03125f;
    record.alphaTo = 0.0625f;
    record.amplitude = 1.75f;
    record.frequency = 2.5f;
    record.phase = -1.5f;
    record.density = 0.875f;
    record.scale = 0.65f;
    record.brightness = 1.25f;
    record.sizeFrom = 3.5f;
    record.sizeTo = 4.5f;
    record.strideFrom = 20;
    record.strideTo = 150;
    record.subdivisionsFrom = 3;
    record.subdivisionsTo = 16;
    record.subdivisions = 16;
    // 90 / 360 is 0.25, so the sum is exactly 1 in floating point and can be compared without a
    // tolerance. It is not wrapped to 0 on the way.
    record.hue = 0.75f + 90.0f / 360;
    record.hueSpread = 0.12f;
    record.colorAmount = 0.6f;
    record.space = 7;
    record.layers = 6;
    record.radius = 180.5f;
    record.depth = 0.9f;
    record.orbitCos = 0.8f;
    record.orbitSin = 0.6f;
    record.tiltCos = -0.6f;
    record.tiltSin = 0.8f;
    record.distance = 541.5f;
    record.echoFrom = 2.75f;
    record.echoTo = 0.125f;
    record.echoFade = 0.5f;
    setUniforms(record);
    const auto program = compute(QStringLiteral("echo.comp"));
    const GLuint words = storage(3, nullptr, 46 * 4);
    program->bind();
    gl.glDispatchCompute(1, 1, 1);
    program->release();
    // this-> is needed because the variable declared here hides the method of the same name.
    const std::vector<std::uint32_t> read = this->read(words, 46);
    LineUniforms back;
    // Copies sizeof back bytes out of the 184 that were read. A field added to LineUniforms
    // therefore also needs a put in the echo shader and a higher count there, in the storage call
    // and in the read.
    std::memcpy(static_cast<void*>(&back), read.data(), sizeof back);
    EXPECT_EQ(back, record);
    EXPECT_EQ(back.hue, 1.0f) << "hue 90° arrives as 90 / 360 + 0.75";
}

TEST_F(LineProgram, SketchPointsAndRandomValuesMatchTheReference) {
    const LinePoints::Wave waves[] = {{1, 1, 0}, {1.7f, 2.3f, 0.9f}, {0.4f, 0.3f, -2.5f}};
    for (const LinePoints::Wave& wave : waves) {
        LineUniforms record;
        record.amplitude = wave.amplitude;
        record.frequency = wave.frequency;
        record.phase = wave.phase;
        setUniforms(record);
        std::vector<Probe> probes;
        // The twenty sketches are 0 to 19. -1 and 25 lie outside on either side, and the shader
        // has to treat such numbers as the reference does.
        for (int sketch = -1; sketch <= 25; ++sketch) {
            if (sketch > 19 && sketch != 25) continue;
            const std::uint32_t last = std::uint32_t(LineFrameState::sketch(sketch).points - 1);
            // 6 indices, 2 offsets and 3 times make 36 probes for a sketch, and 22 sketches make
            // 792 for each wave, which ask sends as 13 groups.
            for (const std::uint32_t index : {0u, 1u, 137u, 2501u, last / 2, last})
                for (const float offset : {0.0f, 0.375f})
                    for (const float t : {0.0f, 3.7f, 120.5f}) probes.push_back({sketch, index, offset, t});
        }
        const std::vector<std::uint32_t> answers = ask(0, probes);
        double worst = 0;
        int compared = 0;
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const Probe& p = probes[i];
            const Float3 gpu = floats(&answers[4 * i]);
            const Float3 cpu = LinePoints::sketchPoint(p.sketch, p.index, p.offset, p.t, wave);
            // The random value has to agree exactly, while the coordinates below get a tolerance
            // for the GPU's own rounding.
            EXPECT_EQ(std::bit_cast<float>(answers[4 * i + 3]), LinePoints::random(p.index, 7)) << p.index;
            // Both sides must agree on which points are finite. Only after that may a point that
            // is not finite be skipped, or a fault on one side would go unnoticed.
            ASSERT_EQ(finite(gpu), finite(cpu)) << "sketch " << p.sketch << " point " << p.index;
            if (!finite(cpu)) continue;
            ++compared;
            for (const auto& [g, c] : {std::pair{gpu.x, cpu.x}, std::pair{gpu.y, cpu.y}, std::pair{gpu.z, cpu.z}}) {
                worst = std::max(worst, std::abs(double(g) - double(c)));
                EXPECT_NEAR(g, c, 1e-4) << "sketch " << p.sketch << " point " << p.index << " + " << p.offset << " at " << p.t
                                        << ", amplitude " << wave.amplitude;
            }
        }
        // Of 792 probes more than 712 must have been compared. Otherwise points that are not
        // finite on both sides could empty the test while it still passes.
        EXPECT_GT(compared, int(probes.size()) * 9 / 10);
        RecordProperty("worst difference", Decimal::shortest(worst));
    }
}

TEST_F(LineProgram, RandomValuesAndSketchIndicesAreExactPast32BitProducts) {
    std::vector<Probe> probes;
    // Spreads the 4096 indices from 13 up to 4095 × 977 + 13 = 4000828, instead of testing one
    // dense run.
    for (std::uint32_t id = 0; id < 4096; ++id) probes.push_back({0, id * 977u + 13u});
    std::vector<std::uint32_t> answers = ask(0, probes);
    for (std::size_t i = 0; i < probes.size(); ++i)
        ASSERT_EQ(std::bit_cast<float>(answers[4 * i + 3]), LinePoints::random(probes[i].index, 7)) << probes[i].index;

    // 2^32 / 120000 ≈ 35791: past it, id × points no longer fits 32 bits.
    probes.clear();
    // 35791 × 120000 = 4294920000 still lies below 2^32 = 4294967296, while 35792 × 120000 =
    // 4295040000 lies above it. The two neighbours test both sides of that border.
    for (const std::uint32_t id : {0u, 35791u, 35792u, 60000u, 100000u, 119999u})
        for (const std::uint32_t points : {10000u, 40000u, 120000u}) probes.push_back({0, id, 0, 0, points, 120000});
    // The last index of a much larger count: 2519999 × 40000 is about 1.0 × 10^11, far beyond 32
    // bits.
    probes.push_back({0, 2519999, 0, 0, 40000, 2520000});
    answers = ask(1, probes);
    for (std::size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ(answers[4 * i], LinePoints::sketchIndex(probes[i].index, probes[i].points, probes[i].count))
            << probes[i].index << " of " << probes[i].points;
    // Each id has three entries, so probe 14 is id 4 × 3 of the list plus 2: index 100000 with
    // 120000 points. There points equals count, so the index must come back unchanged although the
    // product overflows 32 bits.
    EXPECT_EQ(answers[4 * 14], 100000u) << "Six Mirrors' own index stays";
}

TEST_F(LineProgram, PlacingMatchesTheReferenceInEverySpace) {
    for (int space = 0; space <= 7; ++space) {
        LineUniforms record;
        record.space = space;
        record.layers = space == 2 ? 6 : 1;
        record.count = 10000;
        record.radius = 143.5f;
        record.depth = space == 6 ? 1.4f : 0.8f;
        setUniforms(record);
        std::vector<Probe> probes;
        // The ids take both ends and the middle of the 10000 points. Layer 5 is the last of the
        // six that space 2 has. All in all 5 × 3 × 3 = 45 probes fit one group.
        for (const std::uint32_t id : {0u, 3u, 4999u, 9998u, 9999u})
            for (const std::uint32_t layer : {0u, 2u, 5u})
                for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, std::pair{-120.5f, 33.25f}, std::pair{250.0f, -300.0f}})
                    probes.push_back({0, id, x, y, 0, 0, layer, 0.75f});
        const std::vector<std::uint32_t> answers = ask(2, probes);
        // Built from the record itself, so that the reference and the shader work with the same
        // numbers.
        const LinePoints::Space reference{space, record.layers, record.count, record.radius, record.depth};
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const Probe& p = probes[i];
            const Float3 gpu = floats(&answers[4 * i]);
            const Float3 cpu = LinePoints::place({p.offset, p.t}, p.wave, p.index, p.layer, reference);
            // Near 300 neighbouring floats are about 3e-5 apart, so this tolerance leaves room for
            // some thirty steps of rounding.
            EXPECT_NEAR(gpu.x, cpu.x, 1e-3) << "space " << space << " probe " << i;
            EXPECT_NEAR(gpu.y, cpu.y, 1e-3) << "space " << space << " probe " << i;
            EXPECT_NEAR(gpu.z, cpu.z, 1e-3) << "space " << space << " probe " << i;
        }
    }
}

namespace {

// What the vertex stage gave one vertex, caught by transform feedback.
struct Caught {
    // The three fields follow the order of the names given to glTransformFeedbackVaryings, because
    // the captured bytes are read straight into this struct.
    float position[4];
    float color[3];
    float diameter;
};
// Interleaved capture writes 4 + 3 + 1 floats for a vertex with no gaps, so a struct of any other
// size would misread all but the first.
static_assert(sizeof(Caught) == 32);

// The point stage's vertices `first` … `first + count − 1`, each as the first corner of its quad.
class LineVertices : public LineProgram {
protected:
    // A point owns four consecutive vertices, so point n starts at vertex 4n. They are drawn as
    // GL_POINTS, which captures each vertex exactly once, where triangles would repeat the shared
    // corners.
    std::vector<Caught> points(const LineUniforms& record, std::uint32_t firstPoint, std::uint32_t count) {
        setUniforms(record);
        QOpenGLShaderProgram program;
        const QByteArray text = VisualsShaders::text(
            {QOpenGLShader::Vertex, {QStringLiteral("color-wheel.glsl"), QStringLiteral("line-program.glsl"), QStringLiteral("line.vert")}},
            "#define HISTOGRAM_STORAGE 0\n");
        EXPECT_TRUE(program.addShaderFromSourceCode(QOpenGLShader::Vertex, text)) << program.log().toStdString();
        const char* names[] = {"gl_Position", "spriteColor", "spriteDiameter"};
        // The captured names take effect only at the next link, so this call has to stand between
        // adding the shader and linking.
        gl.glTransformFeedbackVaryings(program.programId(), 3, names, GL_INTERLEAVED_ATTRIBS);
        EXPECT_TRUE(program.link()) << program.log().toStdString();
        const std::size_t vertices = std::size_t(count) * 4;
        GLuint caught = 0;
        GLuint vertexArray = 0;
        // A core profile context draws only with a vertex array bound, even when the shader reads
        // no attributes.
        gl.glGenVertexArrays(1, &vertexArray);
        gl.glGenBuffers(1, &caught);
        gl.glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, caught);
        gl.glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, GLsizeiptr(vertices * sizeof(Caught)), nullptr, GL_STATIC_READ);
        gl.glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, caught);
        program.bind();
        program.setUniformValue("targetSize", 320.0f, 180.0f);
        gl.glBindVertexArray(vertexArray);
        // Stops the pipeline after the capture, so no fragment shader is needed and no framebuffer
        // is touched.
        gl.glEnable(GL_RASTERIZER_DISCARD);
        gl.glBeginTransformFeedback(GL_POINTS);
        // The first vertex sets where the vertex numbers begin. A first point of 40000 starts at
        // vertex 160000, which is how a test reaches the echo layers.
        gl.glDrawArrays(GL_POINTS, GLint(firstPoint * 4), GLsizei(vertices));
        gl.glEndTransformFeedback();
        gl.glDisable(GL_RASTERIZER_DISCARD);
        std::vector<Caught> all(vertices);
        gl.glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, GLsizeiptr(vertices * sizeof(Caught)), all.data());
        gl.glDeleteBuffers(1, &caught);
        gl.glDeleteVertexArrays(1, &vertexArray);
        std::vector<Caught> firstCorners;
        // Keeps vertices 0, 4, 8 and so on, so entry i of the result belongs to point firstPoint +
        // i.
        for (std::size_t i = 0; i < vertices; i += 4) firstCorners.push_back(all[i]);
        return firstCorners;
    }

    // Neon Filament flat on the whole canvas, white where no colour is wanted.
    static LineUniforms neonFilament() {
        LineUniforms u;
        // With the centre at 200, canvas 450 lands on clip 250 × 0.004 = 1, so the clip range from
        // -1 to 1 spans canvas -50 to 450.
        u.canvasToClip = {0.004f, 0.004f};
        u.centre = {200, 200};
        u.rotation = {1, 0};
        u.histogramRange = {-200, 600};
        // From and To are equal here and in the pairs below, so the expected values need no blend
        // of two sketches.
        u.sketchFrom = u.sketchTo = 5;
        u.pointsFrom = u.pointsTo = u.count = 20000;
        u.timeFrom = u.timeTo = 1.5f;
        u.alphaFrom = u.alphaTo = 0.5f;
        u.amplitude = 1;
        u.frequency = 1;
        u.density = 1;
        u.scale = 1;
        // Together with the alpha of 0.5 this gives a fully present point a light of 0.5 × 2 = 1.
        u.brightness = 2;
        u.sizeFrom = u.sizeTo = 3;
        u.strideFrom = u.strideTo = 1;
        u.hue = 0.3f;
        u.hueSpread = 0.12f;
        u.colorAmount = 0.6f;
        u.radius = 150;
        u.distance = 450;
        u.echoFrom = u.echoTo = 0.25f;
        return u;
    }
};

// The fully saturated colour of hue h, as the program's colour wheel makes it.
Float3 wheel(float h) {
    float c[3];
    const float offsets[3] = {5, 3, 1};
    for (int i = 0; i < 3; ++i) {
        // For h = 0 the three k are 5, 3 and 1, which give 1, 0 and 0: red. For h = 1/3 they are
        // 1, 5 and 3, which give green. fmod keeps the sign of its input, so h must not be
        // negative, and the caller wraps it first.
        const float k = std::fmod(offsets[i] + 6 * h, 6.0f);
        c[i] = 1 - std::clamp(std::min(k, 4 - k), 0.0f, 1.0f);
    }
    return {c[0], c[1], c[2]};
}

}  // namespace

TEST_F(LineVertices, FlatPointsShowWhereTheSketchDrawsThemAtFullShade) {
    const LineUniforms u = neonFilament();
    const std::vector<Caught> caught = points(u, 0, 200);
    for (std::uint32_t id = 0; id < caught.size(); ++id) {
        const Caught& c = caught[id];
        const Float3 p = LinePoints::sketchPoint(5, id, 0, 1.5f, {1, 1, 0});
        // One pixel is 2 / 320 wide in clip units. The quad is size + 1 = 4 pixels wide, so its
        // first corner lies 2 pixels, or 4 / 320 = 0.0125, before the centre, and adding that
        // gives the centre back.
        const float corner = (u.sizeFrom + 1) / 320;
        EXPECT_NEAR(c.position[0] + corner, (p.x - 200) * 0.004f, 1e-5) << id;
        // Canvas y runs downwards and clip y upwards, hence the minus sign. The corner offset is
        // taken over the target's height of 180.
        EXPECT_NEAR(c.position[1] + (u.sizeFrom + 1) / 180, -(p.y - 200) * 0.004f, 1e-5) << id;
        EXPECT_EQ(c.diameter, 3.0f);
        // At density 1 a random value up to 0.95 gives full presence, and above that it falls to 0
        // at 1. For example, 0.96 gives 0.04 / 0.05 = 0.8.
        const float presence = std::clamp((1 - LinePoints::random(id, 7)) / 0.05f, 0.0f, 1.0f);
        // The spread is centred on the base hue: point 0 gets 0.3 - 0.06 = 0.24, and point 20000
        // would get 0.36.
        float h = 0.3f + 0.12f * (float(id) / 20000 - 0.5f);
        h -= std::floor(h);
        const Float3 hue = wheel(h);
        const float light = 0.5f * presence * 2;
        // Mixes white towards the hue by the colour amount of 0.6, so a channel that the hue lacks
        // still keeps 0.4 of the light.
        EXPECT_NEAR(c.color[0], (1 + (hue.x - 1) * 0.6f) * light, 1e-5) << id;
        EXPECT_NEAR(c.color[1], (1 + (hue.y - 1) * 0.6f) * light, 1e-5) << id;
        EXPECT_NEAR(c.color[2], (1 + (hue.z - 1) * 0.6f) * light, 1e-5) << id;
    }
}

TEST_F(LineVertices, EchoLayersFadeAsTheyAgeAndStandForEverySubdivision) {
    LineUniforms u = neonFilament();
    u.space = 2;
    u.layers = 6;
    u.subdivisionsFrom = u.subdivisionsTo = u.subdivisions = 2;
    u.echoFade = 0.75f;
    u.depth = 0;  // every layer in the plane: perspective 1
    // The present layer draws each id once for each subdivision, 40000 points in all. The echoes
    // follow with one point per id, so layer 1 starts at 40000 and layer 2 at 60000.
    const std::uint32_t present = u.count * u.subdivisions;
    const std::vector<Caught> now = points(u, 0, 64);  // ids 0 … 31, two subdivisions each
    for (std::uint32_t layer = 1; layer < 6; ++layer) {
        const std::vector<Caught> echo = points(u, present + (layer - 1) * u.count, 32);
        // The fade falls with the square of the age. Layer 1 gives (5/6)² × 0.75 × 2 ≈ 1.042 and
        // layer 5 gives (1/6)² × 0.75 × 2 ≈ 0.042. The factor 2 makes one echo point as bright as
        // the two subdivisions it replaces.
        const float fade = (1 - float(layer) / 6) * (1 - float(layer) / 6) * 0.75f * 2;
        // now holds two entries for each id and echo only one, so entry 2 × id is the first
        // subdivision of the same point.
        for (std::uint32_t id = 0; id < 32; ++id)
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(echo[id].color[channel], now[2 * id].color[channel] * fade, 1e-6) << "layer " << layer << " point " << id;
        // Each layer is a step (rate × echo) further back in the sketch's time.
        const Float3 p = LinePoints::sketchPoint(5, 7, 0, 1.5f - float(layer) * 0.25f, {1, 1, 0});
        // For layer 5 the sketch's time is 1.5 - 1.25 = 0.25. With depth 0 the layers are not
        // shifted, so the flat formula of the test before still holds.
        EXPECT_NEAR(echo[7].position[0] + (u.sizeFrom + 1) / 320, (p.x - 200) * 0.004f, 1e-5) << layer;
    }
}

TEST_F(LineVertices, DensityZeroDrawsNoPoint) {
    LineUniforms u = neonFilament();
    u.density = 0;
    for (const Caught& c : points(u, 0, 300)) {
        // A point that is left out is moved to 2 in x and y, past the clip edge at 1 when w is 1,
        // and gets no colour. Its vertices are still produced, so the capture keeps its full
        // count.
        EXPECT_EQ(c.position[0], 2.0f);
        EXPECT_EQ(c.position[1], 2.0f);
        EXPECT_EQ(c.color[0] + c.color[1] + c.color[2], 0.0f);
    }
}
