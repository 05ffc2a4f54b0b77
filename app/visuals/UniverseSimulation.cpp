/*
 * Keeps the particles in GPU buffers and moves them with five compute kernels run in a fixed
 * order. `prepare` must come first, then `seed` or `write` to give the particles defined contents;
 * after that each frame calls `upload` and then `step`, whose kernels read the blocks that
 * `upload` bound. The `Buffer` and `Kernel` enumerators index the arrays here, and the first six
 * buffers also use theirs as shader binding numbers. Species buffers are made on demand and kept
 * for each species count until `release`.
 */
#include "app/visuals/UniverseSimulation.h"

#include "app/visuals/VisualsFailure.h"

#include <QCoreApplication>
#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>
#include <random>

namespace {

// Indexed by `Kernel`, so the order must match that enumeration; a swap would build a kernel under
// another's name.
const char* const kernelDefines[] = {"CLEAR_CELLS", "COUNT_CELLS", "SUM_CELLS", "SORT_PARTICLES", "MOVE_PARTICLES"};

GLuint groupsOf(std::uint32_t threads) {
    // Rounds up so that the last partial group still runs: 64 threads need 1 group, 65 need 2. The
    // 64-bit sum cannot overflow for counts near the 32-bit limit.
    return GLuint((std::uint64_t(threads) + UniverseSimulation::localSize - 1) / UniverseSimulation::localSize);
}

}  // namespace

void UniverseSimulation::prepare(QOpenGLFunctions_4_3_Core& gl, const Options& options) {
    // The particle buffer marks a prepared simulation, so a second call changes nothing and
    // ignores its options.
    if (buffers_[particles_]) return;
    GLint invocations = 0;
    GLint widest = 0;
    gl.glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &invocations);
    gl.glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 0, &widest);
    // All lanes share one group along x, so both the total and the x limit of the GPU apply.
    const int most = std::min({invocations, widest, 1024});
    // A request above the limit is lowered: 4096 lanes become 1024 where the GPU allows that many.
    sumLanes_ = options.sumLanes > 0 ? std::min(options.sumLanes, most) : most;
    const QByteArray common = "#define MAX_SPECIES " + QByteArray::number(UniverseRules::maxSpecies) + "\n#define LOCAL_SIZE " +
                              QByteArray::number(localSize) + "\n#define SUM_LANES " + QByteArray::number(sumLanes_) + "\n";
    for (int kernel = 0; kernel < kernelCount; ++kernel)
        kernels_[std::size_t(kernel)] =
            VisualsShaders::program({{QOpenGLShader::Compute, {QStringLiteral("universe-program.glsl"), QStringLiteral("universe-kernels.comp")}}},
                                    common + "#define " + kernelDefines[kernel] + " 1\n", options.sources);

    // Listed in the order of `Buffer`. Counts and starts have one entry beyond the cells, matching
    // the `cells` + 1 entries that `step` clears and `starts` can read.
    const std::array<GLsizeiptr, bufferCount> sizes = {
        GLsizeiptr(maxParticles) * 32,      GLsizeiptr(maxParticles) * 8, GLsizeiptr(maxCells + 1) * 4,
        GLsizeiptr(maxCells + 1) * 4,       GLsizeiptr(maxParticles) * 16, GLsizeiptr(maxParticles) * 4,
        GLsizeiptr(sizeof(UniverseUniforms)), GLsizeiptr(sizeof(UniverseRules::Table))};
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    gl.glGenBuffers(bufferCount, buffers_.data());
    for (int buffer = 0; buffer < bufferCount; ++buffer) {
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, buffers_[std::size_t(buffer)]);
        const bool uniform = buffer == uniforms_ || buffer == rules_;
        // Null data leaves the contents undefined, so particles must be written before the first
        // step. The hints differ because the CPU rewrites the two uniform buffers each frame,
        // while the others are mostly written by the GPU.
        gl.glBufferData(GL_COPY_WRITE_BUFFER, sizes[std::size_t(buffer)], nullptr, uniform ? GL_DYNAMIC_DRAW : GL_DYNAMIC_COPY);
    }
    gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (gl.glGetError() != GL_NO_ERROR)
        throw VisualsFailure(QCoreApplication::translate("UniverseSimulation", "The universe's particle buffers could not be made.")
                                 .toStdString());
}

void UniverseSimulation::release(QOpenGLFunctions_4_3_Core& gl) {
    for (auto& kernel : kernels_) kernel.reset();
    // Names still at 0 are ignored by GL, and zeroing the array afterwards lets `prepare` build
    // everything again.
    if (buffers_[particles_]) gl.glDeleteBuffers(bufferCount, buffers_.data());
    buffers_ = {};
    for (const auto& [count, buffer] : species_) gl.glDeleteBuffers(1, &buffer);
    species_.clear();
}

GLuint UniverseSimulation::speciesBuffer(QOpenGLFunctions_4_3_Core& gl, int count) {
    const auto found = species_.find(count);
    if (found != species_.end()) return found->second;
    std::vector<std::uint8_t> bytes(maxParticles);
    // The floor of 0 applies before the cast, as −1 would become 255 in a byte. All 32768 entries
    // are filled, so the buffer depends on the species count alone and not on how many particles
    // run.
    for (int i = 0; i < maxParticles; ++i) bytes[std::size_t(i)] = std::uint8_t(std::max(UniverseRules::species(std::uint64_t(i), count), 0));
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    gl.glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
    gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (gl.glGetError() != GL_NO_ERROR) {
        // The buffer is not in the map yet, so `release` would never find it.
        gl.glDeleteBuffers(1, &buffer);
        throw VisualsFailure(
            QCoreApplication::translate("UniverseSimulation", "The universe's species buffer could not be made.").toStdString());
    }
    species_.emplace(count, buffer);
    return buffer;
}

void UniverseSimulation::upload(QOpenGLFunctions_4_3_Core& gl, const UniverseUniforms& uniforms, const UniverseRules::Table& rules) {
    gl.glBindBuffer(GL_UNIFORM_BUFFER, buffers_[uniforms_]);
    gl.glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(UniverseUniforms), &uniforms);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, buffers_[rules_]);
    gl.glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(UniverseRules::Table), rules.data());
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // `UniverseRenderer::draw` clears these two binding points after its last pass.
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers_[uniforms_]);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 1, buffers_[rules_]);
}

void UniverseSimulation::step(QOpenGLFunctions_4_3_Core& gl, const UniverseUniforms& uniforms) {
    // The enumerators 0 to 5 serve as the binding numbers the kernels use, so reordering `Buffer`
    // also changes which buffer a shader sees. The species follow at 6.
    for (int buffer = particles_; buffer <= ids_; ++buffer)
        gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(buffer), buffers_[std::size_t(buffer)]);
    gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, speciesBuffer(gl, int(std::max(uniforms.species, 1u))));
    const auto run = [&](Kernel kernel, GLuint groups) {
        kernels_[kernel]->bind();
        gl.glDispatchCompute(groups, 1, 1);
        // Makes one kernel's storage writes visible to the next; without it a dispatch could read
        // old data.
        gl.glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    };
    const std::uint32_t count = std::min<std::uint32_t>(uniforms.count, maxParticles);
    // One entry more than the cells, since the starts run to `cells` + 1.
    run(clearCells, groupsOf(uniforms.cells + 1));
    if (count > 0) run(countCells, groupsOf(count));
    // A single group covers all cells with its `sumLanes_` lanes. It also runs at a count of 0, so
    // the starts are renewed then too instead of staying from an earlier step.
    run(sumCells, 1);
    if (count > 0) {
        run(sortParticles, groupsOf(count));
        run(moveParticles, groupsOf(count));
    }
    gl.glUseProgram(0);
    // The particle buffer is next read as vertex attributes, and `particles` and `starts` copy
    // from buffers; the storage barrier in `run` covers neither use.
    gl.glMemoryBarrier(GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
    for (GLuint binding = 0; binding <= 6; ++binding) gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, 0);
}

void UniverseSimulation::seed(QOpenGLFunctions_4_3_Core& gl, float width, float height) {
    std::random_device device;
    std::mt19937 random(device());
    std::uniform_real_distribution<float> across(0, width);
    std::uniform_real_distribution<float> up(0, height);
    // All 32768 are placed whatever the current count, so particles that join when the setting
    // rises already have a position. Value initialization zeroes the other fields.
    std::vector<UniverseStep::Particle> placed(maxParticles);
    for (UniverseStep::Particle& particle : placed) particle.position = {across(random), up(random), 0, 0};
    write(gl, placed);
}

void UniverseSimulation::write(QOpenGLFunctions_4_3_Core& gl, const std::vector<UniverseStep::Particle>& particles) {
    // Extra particles are dropped so that the write stays inside the buffer; with fewer, those
    // behind keep their values.
    const std::size_t count = std::min<std::size_t>(particles.size(), maxParticles);
    gl.glBindBuffer(GL_COPY_WRITE_BUFFER, buffers_[particles_]);
    gl.glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(count * sizeof(UniverseStep::Particle)), particles.data());
    gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

std::vector<UniverseStep::Particle> UniverseSimulation::particles(QOpenGLFunctions_4_3_Core& gl, int count) {
    // A negative count reads none and a large one stops at 32768. The read waits for the GPU to
    // finish its pending writes.
    std::vector<UniverseStep::Particle> read(std::size_t(std::clamp(count, 0, maxParticles)));
    gl.glBindBuffer(GL_COPY_READ_BUFFER, buffers_[particles_]);
    gl.glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(read.size() * sizeof(UniverseStep::Particle)), read.data());
    gl.glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return read;
}

std::vector<std::uint32_t> UniverseSimulation::starts(QOpenGLFunctions_4_3_Core& gl, int cells) {
    // The clamp applies before the 1 is added: 0 cells read one start, and 65536 read 65537,
    // exactly the buffer's length.
    std::vector<std::uint32_t> read(std::size_t(std::clamp(cells, 0, maxCells) + 1));
    gl.glBindBuffer(GL_COPY_READ_BUFFER, buffers_[starts_]);
    gl.glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(read.size() * 4), read.data());
    gl.glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return read;
}
