#version 430 core
// One axis of a Gaussian blur. Taps lie between two texels and are sampled linearly, so each
// reads two texels with one fetch; `offsets` are in texels along `direction` (a texel step),
// the first tap (offset 0) is the centre, the others are taken on both sides. The target has
// the source's size; texels beyond the edge are black.
const int maxTaps = MAX_TAPS;
uniform sampler2D source;
uniform vec2 direction;
uniform int taps;
uniform float offsets[maxTaps];
uniform float weights[maxTaps];
in vec2 place;
out vec4 color;

void main() {
    vec3 sum = texture(source, place).rgb * weights[0];
    for (int i = 1; i < taps; ++i) {
        vec2 step = direction * offsets[i];
        sum += (texture(source, place + step).rgb + texture(source, place - step).rgb) * weights[i];
    }
    color = vec4(sum, 1.0);
}
