// The universe's simulation step, one kernel a program by the define it is built with, run in
// this order: CLEAR_CELLS empties the cell counters (one past the last too), COUNT_CELLS counts
// each particle into its cell and notes its place there, SUM_CELLS finds each cell's first
// sorted place by a prefix sum in one work group of SUM_LANES invocations, SORT_PARTICLES
// copies the particles into cell order, MOVE_PARTICLES sums the forces of the particles in the
// cells round each one and moves it. The world wraps round at its edges.

struct Particle {
    vec4 position;  // x, y, z, neighbours counted in the last step
    vec4 velocity;  // x, y, z, 0
};
layout(std430, binding = 0) buffer Particles { Particle particles[]; };
layout(std430, binding = 1) buffer Slots { uvec2 slots[]; };      // (cell, place in the cell)
layout(std430, binding = 2) buffer Counts { uint counts[]; };
layout(std430, binding = 3) buffer Starts { uint starts[]; };
layout(std430, binding = 4) buffer Sorted { vec4 sorted[]; };     // x, y, z, species
layout(std430, binding = 5) buffer Ids { uint ids[]; };           // particle of each sorted place
layout(std430, binding = 6) readonly buffer Species { uint speciesBytes[]; };  // one byte a particle

ivec3 cellOf(vec3 position) {
    return min(ivec3(max(position / u.cellSize.xyz, vec3(0.0))), ivec3(u.grid.xyz) - 1);
}

uint cellIndex(ivec3 cell) {
    return uint((cell.z * int(u.grid.y) + cell.y) * int(u.grid.x) + cell.x);
}

#if defined(SUM_CELLS)
layout(local_size_x = SUM_LANES) in;
#else
layout(local_size_x = LOCAL_SIZE) in;
#endif

#if defined(SUM_CELLS)
shared uint laneSums[SUM_LANES];
#endif

void main() {
#if defined(CLEAR_CELLS)
    uint c = gl_GlobalInvocationID.x;
    if (c <= u.cells) counts[c] = 0u;
#elif defined(COUNT_CELLS)
    uint i = gl_GlobalInvocationID.x;
    if (i >= u.count) return;
    uint index = cellIndex(cellOf(particles[i].position.xyz));
    slots[i] = uvec2(index, atomicAdd(counts[index], 1u));
#elif defined(SUM_CELLS)
    uint lane = gl_LocalInvocationID.x;
    uint lanes = uint(SUM_LANES);
    uint run = (u.cells + lanes - 1u) / lanes;
    uint begin = min(lane * run, u.cells);
    uint end = min(begin + run, u.cells);
    uint own = 0u;
    for (uint c = begin; c < end; ++c) own += counts[c];
    laneSums[lane] = own;
    memoryBarrierShared();
    barrier();
    // Hillis–Steele: after the pass of `offset` each lane holds the sum of the 2 × offset
    // lanes up to it.
    uint sum = own;
    for (uint offset = 1u; offset < lanes; offset <<= 1) {
        uint before = lane >= offset ? laneSums[lane - offset] : 0u;
        memoryBarrierShared();
        barrier();
        sum += before;
        laneSums[lane] = sum;
        memoryBarrierShared();
        barrier();
    }
    uint start = sum - own;
    for (uint c = begin; c < end; ++c) {
        starts[c] = start;
        start += counts[c];
    }
    if (lane == lanes - 1u) starts[u.cells] = sum;
#elif defined(SORT_PARTICLES)
    uint i = gl_GlobalInvocationID.x;
    if (i >= u.count) return;
    uvec2 slot = slots[i];
    uint place = starts[slot.x] + slot.y;
    uint kind = (speciesBytes[i >> 2] >> ((i & 3u) * 8u)) & 0xffu;
    sorted[place] = vec4(particles[i].position.xyz, float(kind));
    ids[place] = i;
#elif defined(MOVE_PARTICLES)
    uint p = gl_GlobalInvocationID.x;
    if (p >= u.count) return;
    vec4 me = sorted[p];
    uint id = ids[p];
    int mine = int(me.w);
    ivec3 g = ivec3(u.grid.xyz);
    ivec3 cell = cellOf(me.xyz);
    // An axis of fewer than three cells visits each of them once.
    ivec3 span = min(g, ivec3(3));
    ivec3 first = ivec3(g.x < 3 ? 0 : cell.x - 1, g.y < 3 ? 0 : cell.y - 1, g.z < 3 ? 0 : cell.z - 1);
    vec3 world = u.world.xyz;
    vec3 across = vec3(world.x > 0.0 ? 1.0 / world.x : 0.0, world.y > 0.0 ? 1.0 / world.y : 0.0,
                       world.z > 0.0 ? 1.0 / world.z : 0.0);
    float perRadius = 1.0 / u.radius;
    float perCollision = u.collision > 0.0 ? 1.0 / u.collision : 1e30;
    float reach = u.radius * u.radius;
    vec3 force = vec3(0.0);
    float neighbours = 0.0;
    for (int z = 0; z < span.z; ++z)
        for (int y = 0; y < span.y; ++y)
            for (int x = 0; x < span.x; ++x) {
                uint index = cellIndex((first + ivec3(x, y, z) + g) % g);
                uint last = starts[index + 1u];
                for (uint o = starts[index]; o < last; ++o) {
                    if (o == p) continue;
                    vec4 other = sorted[o];
                    vec3 r = other.xyz - me.xyz;
                    r -= world * roundEven(r * across);  // the nearest copy round the wrapped world
                    float s = r.x * r.x + r.y * r.y + r.z * r.z;
                    if (s > reach || s < 1e-20) continue;
                    float apart = sqrt(s);
                    float d = apart * perRadius;
                    float pull = rule(mine, int(other.w));
                    float push = (1.0 + abs(pull)) * max(0.0, 1.0 - d * perCollision);
                    force += r / apart * (pull * (1.0 - d) - push);
                    neighbours += 1.0;
                }
            }
    vec3 position = particles[id].position.xyz;
    vec3 velocity = (particles[id].velocity.xyz + force * u.force * u.step) * u.keep;
    if (u.noise > 0.0) {
        vec2 j1 = jostle(id, u.frame);
        vec2 j2 = jostle(id, ~u.frame);
        velocity += vec3(j1.x, j1.y, j2.x) * u.noise;
    }
    position.z *= u.depthScale;
    if (u.scatter != 0u) position.z = unit(id * 747796405u + 2891336453u) * world.z;
    position += velocity * u.step;
    position.xy -= world.xy * floor(position.xy / world.xy);
    if (world.z > 0.0) {
        position.z -= world.z * floor(position.z / world.z);
    } else {
        position.z = 0.0;
        velocity.z = 0.0;
    }
    particles[id].position = vec4(position, neighbours);
    particles[id].velocity = vec4(velocity, 0.0);
#endif
}
