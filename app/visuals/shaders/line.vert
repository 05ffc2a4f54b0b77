// The line program's point stage: each point of the frame's one draw is a quad of four corners,
// drawn in instances of QUAD_BATCH quads (vertex = 4 × quad + corner; in the histogram pass,
// one vertex a point). It finds which sketch point,
// subdivision and echo layer the point stands for, evaluates and morphs the two sketches,
// drops points by density, counts where the point lies and where it shows into the
// histograms, lifts it into the space and perspective, turns and scales it into clip space and
// colours it.
//
// Made with one of:
//   HISTOGRAM_STORAGE 1  the draw also counts, with atomic adds into the histogram buffer
//   HISTOGRAM_STORAGE 0  the draw does not count (no storage buffers in the vertex stage)
//   HISTOGRAM_PASS 1     the counting pass where the vertex stage has no storage buffers: each
//                        vertex is one point, each of four instances one histogram row, drawn
//                        as a one-pixel point at its bin into a 128 × 4 target that adds

#ifndef HISTOGRAM_STORAGE
#define HISTOGRAM_STORAGE 0
#endif
#ifndef HISTOGRAM_PASS
#define HISTOGRAM_PASS 0
#endif
#ifndef QUAD_BATCH
#define QUAD_BATCH 1024
#endif

#if HISTOGRAM_STORAGE
// 0–127 x and 128–255 y of where the points show, 256–383 x and 384–511 y of where the sketch
// puts them.
layout(std430, binding = 1) buffer Histogram {
    uint bins[512];
} histogram;
#endif

uniform vec2 targetSize;  // pixels

out vec2 spriteCoord;          // 0 … 1 across the point's square
flat out float spriteDiameter; // pixels
flat out vec3 spriteColor;

// The bins of position `p`, per axis.
ivec2 binOf(vec2 p) {
    vec2 low = vec2(u.histogramRange.x);
    vec2 high = vec2(u.histogramRange.y);
    return ivec2(clamp((p - low) / (high - low) * 128.0, 0.0, 127.0));
}

void main() {
#if HISTOGRAM_PASS
    uint vertex = uint(gl_VertexID);
    int row = gl_InstanceID;
    int corner = 0;
#else
    uint vertex = uint(gl_InstanceID) * uint(QUAD_BATCH) + uint(gl_VertexID) / 4u;
    int corner = gl_VertexID & 3;
#endif
    // Off screen, in black, until the point turns out to be drawn.
    gl_Position = vec4(2.0, 2.0, 0.0, 1.0);
    spriteCoord = vec2(0.0);
    spriteColor = vec3(0.0);
    float diameter = mix(u.sizeFrom, u.sizeTo, u.morph);
    spriteDiameter = diameter;

    uint present = u.count * u.subdivisions;
    // The last batch runs past the frame's points.
    if (vertex >= present + (u.layers - 1u) * u.count) return;
    uint id;
    uint sub;
    uint layer;
    if (vertex < present) {
        layer = 0u;
        id = vertex / u.subdivisions;
        sub = vertex % u.subdivisions;
    } else {
        layer = 1u + (vertex - present) / u.count;
        id = (vertex - present) % u.count;
        sub = 0u;
    }

    float presence = clamp((u.density - random(id, 7u)) / 0.05, 0.0, 1.0);
    if (presence <= 0.0) return;

    Wave wave = Wave(u.amplitude, u.frequency, u.phase);
    vec3 from = vec3(0.0);
    vec3 to = vec3(0.0);
    if (u.morph < 1.0)
        from = sketchPoint(u.sketchFrom, sketchIndex(id, u.pointsFrom, u.count),
                           pointOffset(sub, u.subdivisionsFrom, u.subdivisions, u.strideFrom),
                           u.timeFrom - float(layer) * u.echoFrom, wave);
    if (u.morph > 0.0)
        to = sketchPoint(u.sketchTo, sketchIndex(id, u.pointsTo, u.count),
                         pointOffset(sub, u.subdivisionsTo, u.subdivisions, u.strideTo),
                         u.timeTo - float(layer) * u.echoTo, wave);
    vec3 point = u.morph <= 0.0 ? from : (u.morph >= 1.0 ? to : mix(from, to, u.morph));
    if (any(isnan(point)) || any(isinf(point))) return;

    ivec2 drawnBin = binOf(point.xy);
#if HISTOGRAM_STORAGE
    if (corner == 0) {
        atomicAdd(histogram.bins[256 + drawnBin.x], 1u);
        atomicAdd(histogram.bins[384 + drawnBin.y], 1u);
    }
#endif

    vec2 centred = point.xy - u.centre;
    float shade = 1.0;
    if (u.space != 0) {
        vec3 v = place(centred, point.z, id, layer);
        v = vec3(v.x * u.orbitCos + v.z * u.orbitSin, v.y, v.z * u.orbitCos - v.x * u.orbitSin);
        v = vec3(v.x, v.y * u.tiltCos - v.z * u.tiltSin, v.y * u.tiltSin + v.z * u.tiltCos);
        float perspective = u.distance / (u.distance - min(v.z, 0.7 * u.distance));
        centred = v.xy * perspective;
        // Light per area is kept as perspective packs the far side and spreads the near.
        shade = perspective * perspective * perspective;
        float age = float(layer) / float(u.layers);
        // An echo point stands for all the subdivisions of its layer; older echoes fade.
        if (layer > 0u) shade *= (1.0 - age) * (1.0 - age) * u.echoFade * float(u.subdivisions);
    }

    ivec2 shownBin = binOf(centred + u.centre);
#if HISTOGRAM_STORAGE
    if (corner == 0) {
        atomicAdd(histogram.bins[shownBin.x], 1u);
        atomicAdd(histogram.bins[128 + shownBin.y], 1u);
    }
#endif

#if HISTOGRAM_PASS
    int bin = row == 0 ? shownBin.x : row == 1 ? shownBin.y : row == 2 ? drawnBin.x : drawnBin.y;
    gl_Position = vec4((float(bin) + 0.5) / 128.0 * 2.0 - 1.0, (float(row) + 0.5) / 4.0 * 2.0 - 1.0, 0.0, 1.0);
#else
    vec2 turned = vec2(centred.x * u.rotation.x - centred.y * u.rotation.y,
                       centred.x * u.rotation.y + centred.y * u.rotation.x) * u.scale;
    // Canvas y grows downwards.
    vec2 clip = vec2(turned.x * u.canvasToClip.x, -turned.y * u.canvasToClip.y);

    float alpha = mix(u.alphaFrom, u.alphaTo, u.morph) * presence * shade;
    float h = fract(u.hue + u.hueSpread * (float(id) / float(u.count) - 0.5));
    spriteColor = mix(vec3(1.0), colorWheel(h), clamp(u.colorAmount, 0.0, 1.0)) * alpha * u.brightness;

    // The quad holds the disc and a pixel more for its smoothed edge.
    vec2 corners = vec2(float(corner & 1), float(corner >> 1)) * 2.0 - 1.0;
    spriteCoord = corners * 0.5 + 0.5;
    gl_Position = vec4(clip + corners * (diameter + 1.0) / targetSize, 0.0, 1.0);
#endif
}
