#version 430 core
// The universe's discs: soft-edged, stretched and turned by the flow. Built plain, it adds the
// disc's light (a soft disc widens its smoothed edge inwards); with SHARP_PASS it blends the
// sharp share of a near disc over the frame, leaving out what is nearly clear so that it hides
// nothing in the depth test.
in vec2 spriteCoord;
flat in vec3 discColor;
flat in vec3 sharpColor;
flat in float sharpShare;
flat in float softness;
flat in float discDiameter;
flat in float discStretch;
flat in float discAngle;
out vec4 color;

void main() {
    float sprite = discDiameter * max(discStretch, 1.0 / discStretch) + 2.0;
    vec2 p = (spriteCoord - 0.5) * sprite;
    float c = cos(discAngle);
    float s = sin(discAngle);
    vec2 local = vec2(c * p.x + s * p.y, -s * p.x + c * p.y) / vec2(discStretch, 1.0 / discStretch);
    float r = length(local);
#ifdef SHARP_PASS
    float coverage = 1.0 - smoothstep(discDiameter / 2.0 - 0.5, discDiameter / 2.0 + 0.5, r);
    float alpha = sharpShare * coverage;
    if (alpha < 0.01) discard;
    color = vec4(sharpColor, alpha);
#else
    float inner = mix(discDiameter / 2.0 - 0.5, discDiameter / 4.0, softness);
    float coverage = 1.0 - smoothstep(inner, discDiameter / 2.0 + 0.5, r);
    if (coverage <= 0.0) discard;
    color = vec4(discColor * coverage, 1.0);
#endif
}
