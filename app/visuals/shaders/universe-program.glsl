// The universe's pieces: the frame's record, the rule table and the random helpers, shared by
// the simulation's kernels and the drawing of the particles. Built with MAX_SPECIES defined
// (the rule table's row length).

layout(std140, binding = 0) uniform UniverseUniforms {
    mat4 viewProjection;
    vec4 world;       // the box: (aspect, 1, depth, 0); depth 0 is flat
    vec4 cellSize;    // of one grid cell, per axis
    uvec4 grid;       // cells per axis
    vec2 viewScale;   // flat view: clip units per world unit
    vec2 viewport;    // pixels
    uint count;       // particles simulated
    uint cells;       // grid.x × grid.y × grid.z
    uint frame;       // frame counter
    uint species;     // species in use
    uint scatter;     // 1: give every particle a fresh random depth
    uint tiles;       // copies drawn of each particle: 9 or 1
    float fadeCount;  // the particles setting, unrounded
    float radius;     // of interaction
    float collision;  // share of the radius below which particles push apart
    float force;
    float keep;       // share of the velocity kept over the step
    float step;       // simulation time of the step
    float noise;      // jostle amount
    float isolation;  // neighbours at which a particle shows fully
    float size;       // disc diameter, world units
    float flatPixels; // pixels per world unit, flat view
    float focalPixels;
    float into;       // 0 flat … 1 in the box
    float depthScale; // stretch of every depth since the last frame
    float brightness;
    float hue;
    float spread;
    float colorAmount;
    float flow;
    float flowScale;
    float flowTime;
    float focus;      // the camera's distance from the box's centre
} u;

// Row = own species, column = the other's, MAX_SPECIES a row; four to a vector.
layout(std140, binding = 1) uniform UniverseRuleTable {
    vec4 ruleWords[MAX_SPECIES * MAX_SPECIES / 4];
};

float rule(int mine, int theirs) {
    int at = mine * MAX_SPECIES + theirs;
    return ruleWords[at >> 2][at & 3];
}

uint mixBits(uint h) {
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    return h;
}

// 0 … 1.
float unit(uint seed) { return float(mixBits(seed)) / 4294967295.0; }

// Two normally distributed numbers, fixed by the particle and the frame.
vec2 jostle(uint id, uint frame) {
    uint seed = id * 1664525u + frame * 1013904223u;
    float a = unit(seed);
    float b = unit(seed ^ 0xdeadbeefu);
    return sqrt(-2.0 * log(max(a, 1e-10))) * vec2(cos(6.28318530718 * b), sin(6.28318530718 * b));
}
