#version 430 core
// The universe's shown frame: the light plus its glow eased towards white, 1 − e^(−c), so that
// a crowd adding up many times over stays a crowd instead of clipping.
uniform sampler2D light;
uniform sampler2D glow;
uniform float glowAmount;
in vec2 place;
out vec4 color;

void main() {
    vec3 c = texture(light, place).rgb + texture(glow, place).rgb * glowAmount;
    color = vec4(1.0 - exp(-c), 1.0);
}
