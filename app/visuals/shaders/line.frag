#version 430 core
// The line program's points: round discs of the point's diameter with a smoothed edge one
// pixel wide, in the point's colour; added into the light target.
in vec2 spriteCoord;
flat in float spriteDiameter;
flat in vec3 spriteColor;
out vec4 color;

void main() {
    float r = length(2.0 * spriteCoord - 1.0) * (spriteDiameter + 1.0) / 2.0;
    float coverage = 1.0 - smoothstep(spriteDiameter / 2.0 - 0.5, spriteDiameter / 2.0 + 0.5, r);
    if (coverage <= 0.0) discard;
    color = vec4(spriteColor * coverage, 1.0);
}
