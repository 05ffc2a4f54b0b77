// The universe's discs: one quad an instance, tiles instances a particle (in the flat view the
// world and its eight neighbours, 4 the world itself; in the box the world alone). The particle
// and its species come as attributes that step once every `tiles` instances. Each disc is
// placed flat, in the box's perspective or between the two, sized, dimmed where it is thin in
// a crowd, faded past the particles setting and coloured by its species; the light pass adds
// `discColor`, the sharp pass blends `sharpColor` by `sharpShare`.
layout(location = 0) in vec4 particle;  // x, y, z, neighbours
layout(location = 1) in uint kind;      // species

out vec2 spriteCoord;  // 0 … 1 across the quad, y down
flat out vec3 discColor;
flat out vec3 sharpColor;
flat out float sharpShare;
flat out float softness;
flat out float discDiameter;  // pixels
flat out float discStretch;
flat out float discAngle;

struct Flow {
    vec3 offset;
    float stretch;
    float angle;
    float brightness;
};

// How the flow field shows a particle at `position`; it never moves the particle itself.
Flow flowAt(vec3 position) {
    if (u.flow <= 0.0) return Flow(vec3(0.0), 1.0, 0.0, 1.0);
    float time = u.flowTime;
    float scale = max(u.flowScale, 0.5);
    vec3 p = position * scale;
    p.z -= 5.0 * time;
    float a = length(position) * 0.1 + time * 0.1;
    vec4 c = vec4(cos(a), cos(a + 33.0), cos(a + 11.0), cos(a));
    p = vec3(p.x * c.x + p.y * c.y, p.x * c.z + p.y * c.w, p.z);
    float frequency = 1.0;
    for (int i = 0; i < 7; ++i) {
        p += cos(p.yzx * frequency + time) / frequency;
        frequency = frequency / 0.7;
    }
    vec3 field = sin(0.6 * p.yzx);
    float density = abs(2.0 - dot(cos(p), field)) / 8.0;
    return Flow(field * 0.12 * u.flow / scale, exp(clamp(field.x * u.flow, -0.8, 0.8)), field.z * u.flow * 1.5,
                1.0 + u.flow * (0.8 - 1.2 * density));
}

const int quadCorners[6] = int[6](0, 1, 2, 2, 1, 3);

void main() {
    int corner = quadCorners[gl_VertexID];
    vec2 cornerAt = vec2(float(corner & 1), float(corner >> 1));
    spriteCoord = vec2(cornerAt.x, 1.0 - cornerAt.y);
    discColor = vec3(0.0);
    sharpColor = vec3(0.0);
    sharpShare = 0.0;
    softness = 0.0;
    discDiameter = 0.0;
    discStretch = 1.0;
    discAngle = 0.0;
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);  // off screen until the disc turns out to be drawn

    uint instance = uint(gl_InstanceID);
    uint id = instance / u.tiles;
    uint tile = u.tiles == 1u ? 4u : instance % 9u;
    if (float(id) >= u.fadeCount) return;

    Flow flow = flowAt(particle.xyz);
    vec3 at = particle.xyz + flow.offset + vec3((vec2(float(tile % 3u), float(tile / 3u)) - 1.0) * u.world.xy, 0.0);
    vec2 flatClip = (at.xy - u.world.xy / 2.0) * u.viewScale;
    vec2 clip = flatClip;
    float diameter = u.size * u.flatPixels;
    float shown = 1.0;
    float blur = 0.0;
    float depth = 0.0;
    if (u.into > 0.0) {
        vec4 seen = u.viewProjection * vec4(at, 1.0);
        if (seen.w <= 0.001) return;
        clip = mix(flatClip, seen.xy / seen.w, u.into);
        diameter = mix(diameter, u.size * u.focalPixels / seen.w, u.into);
        if (tile != 4u) shown = 1.0 - u.into;
        // Sharp nearer than 0.45 of the camera's distance, soft past 0.9 of it.
        blur = smoothstep(0.45, 0.9, seen.w / u.focus) * u.into;
        depth = clamp(seen.z / seen.w, 0.0, 1.0);
    }
    float drawn = max(diameter, 1.0);
    // A disc smaller than a pixel keeps its light by dimming.
    float light = diameter * diameter / (drawn * drawn);
    // Lone particles and crowds show, the thin edges of a crowd less.
    float neighbours = particle.w;
    shown *= neighbours < 0.5 ? 1.0 : clamp(neighbours / u.isolation, 0.0, 1.0);
    if (shown <= 0.0) return;
    // Particles past the setting fade over its last 5 %.
    float fade = clamp((u.fadeCount - float(id)) / max(0.05 * u.fadeCount, 1.0), 0.0, 1.0);
    float h = fract(u.hue + u.spread * ((float(kind) + 0.5) / float(u.species) - 0.5));
    vec3 colour = mix(vec3(1.0), colorWheel(h), clamp(u.colorAmount, 0.0, 1.0));
    float lit = 1.0 - u.into + blur;
    discColor = colour * u.brightness * light * shown * fade * flow.brightness * lit;
    sharpColor = clamp(colour * u.brightness * flow.brightness, 0.0, 1.0);
    sharpShare = light * shown * fade * (u.into - blur);
    softness = blur;
    discDiameter = drawn;
    discStretch = flow.stretch;
    discAngle = flow.angle;
    float sprite = drawn * max(flow.stretch, 1.0 / flow.stretch) + 2.0;
    gl_Position = vec4(clip + (cornerAt - 0.5) * sprite * 2.0 / u.viewport, depth, 1.0);
}
