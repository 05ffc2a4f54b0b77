#pragma once

#include "app/visuals/UniverseUniforms.h"
#include "app/visuals/VisualsShaders.h"
#include "visuals-core/UniverseRules.h"
#include "visuals-core/UniverseStep.h"

#include <qopengl.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QOpenGLFunctions_4_3_Core;

// The universe's particles on the GPU and the step that moves them: five compute kernels over
// buffers made once at their largest (32768 particles, 65 536 cells). The particles stay on the
// GPU from frame to frame; nothing is read back but by `particles` and `starts`, which the
// tests use. The thread that draws, the visuals'
// context current.
class UniverseSimulation {
public:
    static constexpr int maxParticles = 32768;
    static constexpr int maxCells = 65536;
    // Invocations of a work group of the kernels but the prefix sum.
    static constexpr int localSize = 64;

    struct Options {
        VisualsShaders::Sources sources = VisualsShaders::resources();
        // Lanes of the prefix sum's one work group: 0 takes the most the GPU allows, up to 1024.
        int sumLanes = 0;
    };

    UniverseSimulation() = default;
    UniverseSimulation(const UniverseSimulation&) = delete;
    UniverseSimulation& operator=(const UniverseSimulation&) = delete;

    // Builds the kernels and the buffers; throws `VisualsFailure` when a kernel does not build
    // or the driver refuses a buffer.
    void prepare(QOpenGLFunctions_4_3_Core& gl, const Options& options);
    void release(QOpenGLFunctions_4_3_Core& gl);

    // Binds `uniforms` and `rules` to the blocks the kernels and the drawing read (bindings 0
    // and 1); they stay bound.
    void upload(QOpenGLFunctions_4_3_Core& gl, const UniverseUniforms& uniforms, const UniverseRules::Table& rules);
    // One step of the uploaded record's `count` particles with the species of its `species`
    // count. A count of 0 only clears and sums the cells.
    void step(QOpenGLFunctions_4_3_Core& gl, const UniverseUniforms& uniforms);

    // Places all particles at random in the flat box `width` × `height`, at rest.
    void seed(QOpenGLFunctions_4_3_Core& gl, float width, float height);
    // Replaces the first particles with `particles` (at most `maxParticles`).
    void write(QOpenGLFunctions_4_3_Core& gl, const std::vector<UniverseStep::Particle>& particles);
    // The first `count` particles.
    std::vector<UniverseStep::Particle> particles(QOpenGLFunctions_4_3_Core& gl, int count);
    // The first `count` + 1 cell starts of the last step.
    std::vector<std::uint32_t> starts(QOpenGLFunctions_4_3_Core& gl, int cells);

    // The buffer of the particles' species among `count` (2 … 12), one byte a particle; made
    // the first time that count is asked for.
    GLuint speciesBuffer(QOpenGLFunctions_4_3_Core& gl, int count);
    GLuint particleBuffer() const { return buffers_[particles_]; }
    int sumLanes() const { return sumLanes_; }

private:
    enum Buffer { particles_, slots_, counts_, starts_, sorted_, ids_, uniforms_, rules_, bufferCount };
    enum Kernel { clearCells, countCells, sumCells, sortParticles, moveParticles, kernelCount };

    std::array<std::unique_ptr<QOpenGLShaderProgram>, kernelCount> kernels_;
    std::array<GLuint, bufferCount> buffers_{};
    std::map<int, GLuint> species_;
    int sumLanes_ = 0;
};
