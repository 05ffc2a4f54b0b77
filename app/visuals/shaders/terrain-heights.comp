// The terrain's levels: one invocation a point of a row; each averages the brightness of the
// camera image over eight places of its cell of the field and moves its stored level towards
// it by `follow`. The image stays put on the field however the rows turn over it, because
// where it is read comes from the field position, not from the row.
layout(local_size_x = 8, local_size_y = 8) in;

layout(binding = 0) uniform sampler2D camera;  // brightness in red, rows from the top
layout(r32f, binding = 1) uniform image2D levelImage;

void main() {
    ivec2 cell = ivec2(gl_GlobalInvocationID.xy);
    if (cell.x >= int(u.samples) || cell.y >= int(u.rows)) return;
    float level = 0.0;
    if (u.hasCamera != 0u) {
        float sum = 0.0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 2; ++x) {
                vec2 offset = (vec2(x, y) + 0.5) / vec2(2.0, 4.0) - 0.5;
                vec2 p = onField(float(cell.x) + offset.x, float(cell.y) + offset.y);
                // The far edge z = −1 takes the image's top edge.
                vec2 uv = p / vec2(u.halfWidth, 1.0) * 0.5 + 0.5;
                sum += textureLod(camera, (uv - 0.5) * u.cameraScale + 0.5, 0.0).r;
            }
        level = sum / 8.0;
    }
    float was = imageLoad(levelImage, cell).r;
    imageStore(levelImage, cell, vec4(was + (level - was) * u.follow, 0.0, 0.0, 1.0));
}
