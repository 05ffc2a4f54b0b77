#version 430 core
// One count of the histogram pass: added into its bin of the 128 × 4 float target.
out vec4 color;

void main() {
    color = vec4(1.0, 0.0, 0.0, 0.0);
}
