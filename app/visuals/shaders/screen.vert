#version 430 core
// A triangle that covers the whole target; `place` runs from (0, 0) at the bottom left to
// (1, 1) at the top right of it. Drawn with three vertices and no buffers.
out vec2 place;

void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    place = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
