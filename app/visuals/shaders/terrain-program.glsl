// The terrain program's pieces: the frame's record, where a point of a row lies on the field,
// its crest on the output with its colour, the part of a stretch within the field, and the
// twelve corners of a stretch's curtain and line. Taken by the heights kernel, the ridges'
// stages and the tests' probes.

layout(std140, binding = 0) uniform TerrainUniforms {
    mat4 viewProjection;
    vec3 eye;
    vec2 viewport;     // pixels
    vec2 cameraScale;  // about the image centre
    uint samples;      // points a row
    uint rows;         // rows drawn
    float rowCount;    // the rows setting, unrounded
    float halfWidth;   // of the field
    float follow;      // share of the way the levels go towards the image
    uint hasCamera;
    float peakHeight;
    float lineWidth;   // pixels
    float brightness;
    float hue;         // turns
    float hueSpread;
    float colorAmount;
    float fogNear;
    float fogFar;
    vec2 along;        // the rows' direction on the field (x, z)
    vec2 across;       // from row to row
    vec2 reach;        // the field's half extents along and across
} u;

// The smoothed levels, column = sample, row = ridge row.
uniform sampler2D levelTexture;

// Where point `column` of row `row` lies on the field, as (x, z); both may be fractional.
vec2 onField(float column, float row) {
    float alongAt = (column / float(u.samples - 1u) * 2.0 - 1.0) * u.reach.x;
    float acrossAt = ((row + 0.5) * 2.0 / u.rowCount - 1.0) * u.reach.y;
    return alongAt * u.along + acrossAt * u.across;
}

// Pixels from the top left of the output.
vec2 toPixels(vec3 point) {
    vec4 clip = u.viewProjection * vec4(point, 1.0);
    return (clip.xy / max(clip.w, 0.001) * vec2(0.5, -0.5) + 0.5) * u.viewport;
}

// r² × (3 − 2r) of r = (x − low) / (high − low) limited to 0 … 1, also for low ≥ high.
float easeBetween(float low, float high, float x) {
    float r = clamp((x - low) / (high - low), 0.0, 1.0);
    return r * r * (3.0 - 2.0 * r);
}

struct Crest {
    vec2 pixel;    // the raised point
    float ground;  // y of the point on the ground
    vec3 colour;
};

// The crest of field point `at` raised by `level` in row `row`.
Crest crest(vec2 at, float level, int row) {
    vec3 rest = vec3(at.x, 0.0, at.y);
    vec3 point = vec3(at.x, pow(max(level, 0.0), 1.5) * u.peakHeight, at.y);
    float fog = 1.0 - 0.92 * easeBetween(u.fogNear, u.fogFar, distance(point, u.eye));
    // The row the fractional count glides towards fades in by how far it has come.
    float presence = clamp(u.rowCount - float(row), 0.0, 1.0);
    float light = u.brightness * (0.45 + 0.55 * level) * fog * presence;
    float h = fract(u.hue + u.hueSpread * (level - 0.5));
    return Crest(toPixels(point), toPixels(rest).y, mix(vec3(1.0), colorWheel(h), clamp(u.colorAmount, 0.0, 1.0)) * light);
}

// The shares (enter, leave) of the way from `from` to `to` that lie within the field; enter ≥
// leave when none does.
vec2 overField(vec2 from, vec2 to, float halfWidth) {
    vec2 kept = vec2(0.0, 1.0);
    vec2 bound = vec2(halfWidth, 1.0);
    vec2 way = to - from;
    for (int axis = 0; axis < 2; ++axis) {
        if (abs(way[axis]) < 1e-6) {
            if (abs(from[axis]) > bound[axis]) return vec2(1.0, 0.0);
        } else {
            float enter = (-bound[axis] - from[axis]) / way[axis];
            float leave = (bound[axis] - from[axis]) / way[axis];
            kept = vec2(max(kept.x, min(enter, leave)), min(kept.y, max(enter, leave)));
        }
    }
    return kept;
}

struct RidgeCorner {
    vec4 position;
    vec2 fromPixel;
    vec2 toPixel;
    vec3 fromColour;
    vec3 toColour;
};

const int ridgeCorners[6] = int[6](0, 1, 2, 2, 1, 3);

// Corner `vertex` (0 … 11) of stretch `instance` (row by row, row 0 at the back): vertices 0–5
// the curtain from the crest down to the ground, 6–11 the line along the crest. A stretch
// outside the field collapses to a point with no colour.
RidgeCorner ridgeCorner(int instance, int vertex) {
    int segments = int(u.samples) - 1;
    int row = instance / segments;
    int column = instance % segments;
    vec2 from = onField(float(column), float(row));
    vec2 to = onField(float(column + 1), float(row));
    vec2 kept = overField(from, to, u.halfWidth);
    if (kept.x >= kept.y) return RidgeCorner(vec4(0.0, 0.0, 0.0, 1.0), vec2(0.0), vec2(0.0), vec3(0.0), vec3(0.0));
    float levelFrom = texelFetch(levelTexture, ivec2(column, row), 0).r;
    float levelTo = texelFetch(levelTexture, ivec2(column + 1, row), 0).r;
    Crest a = crest(mix(from, to, kept.x), mix(levelFrom, levelTo, kept.x), row);
    Crest b = crest(mix(from, to, kept.y), mix(levelFrom, levelTo, kept.y), row);
    int corner = ridgeCorners[vertex % 6];
    bool atB = corner == 1 || corner == 3;
    bool lower = corner >= 2;
    vec2 pixel;
    if (vertex < 6) {
        Crest c = atB ? b : a;
        // At least a pixel tall, so neighbouring stretches meet without a seam.
        pixel = lower ? vec2(c.pixel.x, max(c.ground + 1.0, c.pixel.y + 1.0)) : c.pixel;
    } else {
        vec2 way = b.pixel - a.pixel;
        vec2 along = way == vec2(0.0) ? vec2(1.0, 0.0) : normalize(way);
        vec2 side = vec2(-along.y, along.x) * (u.lineWidth / 2.0 + 1.0);
        pixel = (atB ? b.pixel : a.pixel) + along * (atB ? 0.5 : -0.5) + (lower ? side : -side);
    }
    return RidgeCorner(vec4(pixel / u.viewport * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0), a.pixel, b.pixel, a.colour,
                       b.colour);
}
