// The universe's simulation kernels on the GPU (Mesa's software OpenGL) against the step on the
// processor (visuals-core/UniverseStep): the cell starts of the prefix sum for any number of
// lanes, a step of no particles, and whole steps of small fixtures: narrow grids, neighbours
// across the wrapped edge, coincident particles, no collision, no friction, jostle, the flat
// world and the scatter into depth.
#include "app/visuals/UniverseSimulation.h"
#include "app/visuals/display/LineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using LineTest::LineGlScene;
using UniverseStep::Particle;

namespace {

// The record of one step of `count` particles among `species` in `world` with `step`'s values.
UniverseUniforms stepRecord(const UniverseStep::Step& step, std::uint32_t count, int species = 3) {
    // Fills only the fields a step is compared on; the rest keep what UniverseUniforms starts
    // with. The same Step also goes to the processor, so both sides work from one set of values.
    UniverseUniforms u;
    const std::array<std::uint32_t, 3> grid = UniverseStep::grid(step.world, step.radius);
    u.world = {step.world[0], step.world[1], step.world[2], 0};
    u.grid = {grid[0], grid[1], grid[2], 0};
    // The world is divided evenly, so cells stretch to fill it: a 0.9 × 1 × 0.3 world in 2 × 2 × 1
    // cells has cells of 0.45 × 0.5 × 0.3. A flat world has depth 0 and gets a cell depth of 1
    // instead, so no cell has zero size.
    u.cellSize = {step.world[0] / float(grid[0]), step.world[1] / float(grid[1]),
                  step.world[2] > 0 ? step.world[2] / float(grid[2]) : 1.0f, 0};
    u.cells = grid[0] * grid[1] * grid[2];
    u.count = count;
    u.species = std::uint32_t(species);
    u.frame = step.frame;
    u.scatter = step.scatter ? 1 : 0;
    u.radius = step.radius;
    u.collision = step.collision;
    u.force = step.force;
    u.keep = step.keep;
    u.step = step.step;
    u.noise = step.noise;
    u.depthScale = step.depthScale;
    return u;
}

// The fixed seed gives the same particles on each run. Positions fill the world and velocities lie
// between -0.5 and 0.5 on each axis. In a flat world the depth draw is multiplied by 0 and the
// depth velocity is not drawn at all, so each particle uses five numbers there and six in a box.
std::vector<Particle> scattered(std::size_t count, const std::array<float, 3>& world, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> share(0, 1);
    std::vector<Particle> particles(count);
    for (Particle& p : particles) {
        p.position = {share(random) * world[0], share(random) * world[1], share(random) * world[2], 0};
        p.velocity = {share(random) - 0.5f, share(random) - 0.5f, world[2] > 0 ? share(random) - 0.5f : 0.0f, 0};
    }
    return particles;
}

// The processor's step wants one species per particle, while the GPU's record carries just the
// number of species. The comparison holds only if the kernels assign species by the same rule as
// this call.
std::vector<int> speciesOf(std::size_t count, int among) {
    std::vector<int> species(count);
    for (std::size_t i = 0; i < count; ++i) species[i] = UniverseRules::species(i, among);
    return species;
}

// Holds the simulation that most tests step. A test must call prepare on it before stepOnGpu or
// expectSameStep; the cell start test leaves it unprepared and makes its own, so the destructor's
// release has to cope with that too.
class UniverseKernels : public LineGlScene {
protected:
    UniverseSimulation simulation;

    ~UniverseKernels() override {
        // Deleting GL objects needs a current context. This body runs before the base class is
        // destroyed, while host and gl still exist.
        host->makeCurrent();
        simulation.release(gl);
    }

    // One step of `particles` on the GPU.
    std::vector<Particle> stepOnGpu(const std::vector<Particle>& particles, const UniverseStep::Step& step,
                                    const UniverseRules::Table& rules, int species = 3) {
        // Particles and record have to be on the GPU before the step, and reading back comes last.
        // Writing first also makes calls independent: each starts from the particles given, not
        // from where the last step left them.
        simulation.write(gl, particles);
        simulation.upload(gl, stepRecord(step, std::uint32_t(particles.size()), species), rules);
        simulation.step(gl, stepRecord(step, std::uint32_t(particles.size()), species));
        return simulation.particles(gl, int(particles.size()));
    }

    // Runs the same step on both sides and compares particle by particle. The ASSERT leaves this
    // function only, before a shorter result could be indexed past its end.
    void expectSameStep(const std::vector<Particle>& particles, const UniverseStep::Step& step,
                        const UniverseRules::Table& rules, int species = 3) {
        const std::vector<Particle> gpu = stepOnGpu(particles, step, rules, species);
        const std::vector<Particle> cpu = UniverseStep::step(particles, speciesOf(particles.size(), species), rules, step);
        ASSERT_EQ(gpu.size(), cpu.size());
        for (std::size_t i = 0; i < cpu.size(); ++i) {
            SCOPED_TRACE(i);
            // The fourth position component holds the neighbour count, a whole number, so it must
            // match exactly: a pair missed or counted twice shows up here.
            EXPECT_EQ(gpu[i].position[3], cpu[i].position[3]) << "neighbours";
            for (std::size_t axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(gpu[i].position[axis], cpu[i].position[axis], 2e-5f);
                // The tolerance grows with the speed: at 0 it is 0.0002, at 4 it is 0.0002 × 5 =
                // 0.001.
                EXPECT_NEAR(gpu[i].velocity[axis], cpu[i].velocity[axis], 2e-4f * (1 + std::abs(cpu[i].velocity[axis])));
            }
            EXPECT_EQ(gpu[i].velocity[3], 0.0f);
        }
    }
};

// Counts particles per cell on the processor and compares the running sum with the GPU's. Counts
// of 2, 0, 3 give starts 0, 2, 2, 5: there is one entry more than cells, and the last is the
// total.
TEST_F(UniverseKernels, CellStartsAreTheExclusiveScanOfTheCounts) {
    struct Case {
        const char* name;
        int lanes;
        std::array<float, 3> world;
        float radius;
        std::size_t particles;
    };
    // In the first case a radius of 1/256 gives 256 × 256 cells, 64 for each lane. Its 6000
    // particles leave at least 59 536 cells empty, so long runs of equal starts are covered as
    // well.
    const Case cases[] = {
        {"65 536 cells, 1024 lanes", 1024, {1, 1, 0}, 1.0f / 256, 6000},
        {"more lanes than cells", 1024, {4, 1, 0}, 0.2f, 300},
        {"lanes not a power of two", 100, {1.5f, 1, 0.7f}, 0.05f, 2000},
        {"one lane", 1, {1, 1, 0}, 0.1f, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lane count is set in prepare, so each case needs its own simulation. The fixture
        // does not know of it, hence the release at the end of the loop.
        UniverseSimulation own;
        own.prepare(gl, {VisualsShaders::resources(), c.lanes});
        EXPECT_EQ(own.sumLanes(), c.lanes);
        UniverseStep::Step step;
        step.world = c.world;
        step.radius = c.radius;
        // A step of 0 keeps motion out of the test, so the counts can be made from the positions
        // as written.
        step.step = 0;
        const UniverseUniforms u = stepRecord(step, std::uint32_t(c.particles));
        const std::vector<Particle> particles = scattered(c.particles, c.world, 7);
        std::vector<std::uint32_t> counts(u.cells, 0);
        const std::array<float, 3> cellSize = {u.cellSize[0], u.cellSize[1], u.cellSize[2]};
        const std::array<std::uint32_t, 3> grid = {u.grid[0], u.grid[1], u.grid[2]};
        for (const Particle& p : particles) ++counts[UniverseStep::cellIndex(p.position, cellSize, grid)];
        own.write(gl, particles);
        own.upload(gl, u, {});
        own.step(gl, u);
        EXPECT_EQ(own.starts(gl, int(u.cells)), UniverseStep::exclusiveScan(counts));
        own.release(gl);
    }
}

TEST_F(UniverseKernels, NoParticlesOnlyClearAndSumTheCells) {
    simulation.prepare(gl, {});
    UniverseStep::Step step;
    const std::vector<Particle> particles = scattered(50, step.world, 3);
    // This step leaves the starts of 50 particles behind; without it, the zeros expected below
    // could simply be untouched memory.
    stepOnGpu(particles, step, UniverseRules::table(5));
    const std::vector<Particle> moved = simulation.particles(gl, 50);
    // Same world and radius, so the grid is the same and the sums cover the cells just filled.
    const UniverseUniforms none = stepRecord(step, 0);
    simulation.upload(gl, none, UniverseRules::table(5));
    simulation.step(gl, none);
    EXPECT_EQ(simulation.starts(gl, int(none.cells)), std::vector<std::uint32_t>(none.cells + 1, 0));
    EXPECT_EQ(simulation.particles(gl, 50), moved) << "nothing moves";
}

TEST_F(UniverseKernels, StepsAsTheProcessorDoes) {
    simulation.prepare(gl, {});
    // Returns a fresh step each time, so a change made for one case does not leak into the next.
    const auto base = [] {
        UniverseStep::Step step;
        step.radius = 0.2f;
        step.collision = 0.3f;
        step.force = 0.8f;
        step.keep = 0.9f;
        step.step = 0.02f;
        return step;
    };
    struct Case {
        const char* name;
        UniverseStep::Step step;
        std::size_t particles;
    };
    std::vector<Case> cases;
    cases.push_back({"flat, many cells", base(), 120});
    {
        // With two cells on an axis, the cells before and after cell 0 both wrap to cell 1.
        // Visiting both would count each neighbour there twice.
        UniverseStep::Step s = base();
        s.radius = 0.45f;  // 2 × 2 cells: each visited once
        cases.push_back({"two cells an axis", s, 60});
    }
    {
        UniverseStep::Step s = base();
        s.world = {0.9f, 1, 0.3f};
        // 0.9 / 0.45 is 2, 1 / 0.45 rounds down to 2, and a depth of 0.3 is less than one radius,
        // so it stays one cell.
        s.radius = 0.45f;  // 2 × 2 × 1
        cases.push_back({"one and two cells", s, 60});
    }
    {
        UniverseStep::Step s = base();
        s.world = {1.2f, 1, 1};
        s.radius = 0.3f;
        s.depthScale = 1.1f;
        cases.push_back({"box with depth, stretched", s, 150});
    }
    {
        UniverseStep::Step s = base();
        s.collision = 0;
        cases.push_back({"no collision", s, 80});
    }
    {
        UniverseStep::Step s = base();
        s.noise = 0.3f;
        // Sixteen below 2^32, so whatever is computed from the frame number has to overflow alike
        // on both sides.
        s.frame = 0xfffffff0u;
        cases.push_back({"jostled", s, 40});
    }
    {
        UniverseStep::Step s = base();
        s.world = {1, 1, 0.8f};
        s.scatter = true;
        cases.push_back({"scattered into depth", s, 40});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameStep(scattered(c.particles, c.step.world, 11), c.step, UniverseRules::table(9), 4);
    }
}

TEST_F(UniverseKernels, EdgeCasesOfThePairs) {
    simulation.prepare(gl, {});
    UniverseRules::Table attract{};
    // Every species attracts every other equally, so the signs expected below do not depend on
    // which species a particle gets.
    attract.fill(1);
    UniverseStep::Step step;
    step.radius = 0.1f;
    // A share of the radius: pairs closer than 0.1 × 0.1 = 0.01 push apart. The pair across the
    // edge is 0.02 apart and so attracts.
    step.collision = 0.1f;
    step.force = 1;
    step.keep = 1;
    step.step = 0.1f;
    const auto at = [](float x, float y, float z = 0) {
        Particle p;
        p.position = {x, y, z, 0};
        return p;
    };

    // Across the wrapped edge: 0.02 apart, pulled towards each other through the edge.
    std::vector<Particle> moved = stepOnGpu({at(0.01f, 0.5f), at(0.99f, 0.5f)}, step, attract);
    EXPECT_EQ(moved[0].position[3], 1.0f);
    EXPECT_LT(moved[0].velocity[0], 0.0f) << "drawn left, across the edge";
    EXPECT_GT(moved[1].velocity[0], 0.0f);
    expectSameStep({at(0.01f, 0.5f), at(0.99f, 0.5f)}, step, attract);

    // Coincident: no neighbour and no force.
    moved = stepOnGpu({at(0.5f, 0.5f), at(0.5f, 0.5f)}, step, attract);
    EXPECT_EQ(moved[0].position[3], 0.0f);
    // Two particles at one point have no direction between them. A division by that distance would
    // give NaN, which equals nothing and would fail here.
    EXPECT_EQ(moved[0].velocity, (std::array<float, 4>{}));

    // No collision: two particles at a fifth of the radius only attract.
    step.collision = 0;
    moved = stepOnGpu({at(0.5f, 0.5f), at(0.52f, 0.5f)}, step, attract);
    EXPECT_GT(moved[0].velocity[0], 0.0f);
    // The pair's distance is 0.02 / 0.1 = 0.2 of the radius, now inside the collision share of
    // 0.5, so the sign turns. This value stays set for the steps below.
    step.collision = 0.5f;
    moved = stepOnGpu({at(0.5f, 0.5f), at(0.52f, 0.5f)}, step, attract);
    EXPECT_LT(moved[0].velocity[0], 0.0f) << "with collision they push apart";

    // No friction and no temperature: a lone particle keeps its velocity exactly.
    Particle lone = at(0.3f, 0.3f);
    lone.velocity = {0.25f, -0.5f, 0, 0};
    moved = stepOnGpu({lone}, step, attract);
    // Exact equality is fair because keep is 1 and there is no other particle to add a force.
    EXPECT_EQ(moved[0].velocity, lone.velocity);

    // A flat world keeps no depth.
    Particle deep = at(0.3f, 0.3f, 0.4f);
    deep.velocity = {0, 0, 0.7f, 0};
    moved = stepOnGpu({deep, at(0.35f, 0.3f, 0.2f)}, step, attract);
    EXPECT_EQ(moved[0].position[2], 0.0f);
    EXPECT_EQ(moved[0].velocity[2], 0.0f);
    EXPECT_EQ(moved[1].position[2], 0.0f);
}

TEST_F(UniverseKernels, SeedingScattersAllParticlesFlatAndAtRest) {
    simulation.prepare(gl, {});
    simulation.seed(gl, 1.5f, 1);
    const std::vector<Particle> all = simulation.particles(gl, UniverseSimulation::maxParticles);
    // Tracks the rightmost particle, since the bounds alone would also pass if all the particles
    // sat in one corner.
    float right = 0;
    for (const Particle& p : all) {
        ASSERT_GE(p.position[0], 0.0f);
        ASSERT_LE(p.position[0], 1.5f);
        ASSERT_GE(p.position[1], 0.0f);
        ASSERT_LE(p.position[1], 1.0f);
        ASSERT_EQ(p.position[2], 0.0f);
        ASSERT_EQ(p.velocity, (std::array<float, 4>{}));
        right = std::max(right, p.position[0]);
    }
    EXPECT_GT(right, 1.4f) << "the whole width is used";
}

}  // namespace
