#version 430 core
// The trail's fade: drawn with source factor zero and destination factor the blend colour, it
// leaves each pixel times the share of the trail kept.
out vec4 color;

void main() {
    color = vec4(0.0);
}
