#version 430 core
// Shows a frame over the whole view, opaque; sampled linearly while the view's size differs
// from the frame's (for the frame of a resize).
uniform sampler2D frame;
in vec2 place;
out vec4 color;

void main() {
    color = vec4(texture(frame, place).rgb, 1.0);
}
