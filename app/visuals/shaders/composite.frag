#version 430 core
// The shown frame: the light plus the glow times its amount, opaque. No tone mapping: values
// above 1 clip in the output.
uniform sampler2D light;
uniform sampler2D glow;
uniform float glowAmount;
in vec2 place;
out vec4 color;

void main() {
    color = vec4(texture(light, place).rgb + texture(glow, place).rgb * glowAmount, 1.0);
}
