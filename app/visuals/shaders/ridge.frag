// The terrain's rows, premultiplied: above the stretch only the line's smoothed edge shows;
// below it the curtain is opaque, its colour fading to black away from the line.
flat in vec2 fromPixel;
flat in vec2 toPixel;
flat in vec3 fromColour;
flat in vec3 toColour;
out vec4 color;

void main() {
    vec2 pixel = vec2(gl_FragCoord.x, u.viewport.y - gl_FragCoord.y);  // from the top left
    vec2 along = toPixel - fromPixel;
    vec2 offset = pixel - fromPixel;
    float span = length(along);
    vec2 normal = span > 0.0 ? vec2(along.y, -along.x) / span : vec2(0.0, -1.0);
    if (normal.y > 0.0) normal = -normal;  // up the screen
    float above = dot(offset, normal);
    float coverage = 1.0 - smoothstep(u.lineWidth / 2.0 - 0.5, u.lineWidth / 2.0 + 0.5, abs(above));
    float alpha = above < 0.0 ? 1.0 : coverage;
    if (alpha <= 0.0) discard;
    float t = span > 0.0 ? clamp(dot(offset, along) / (span * span), 0.0, 1.0) : 0.0;
    color = vec4(mix(fromColour, toColour, t) * coverage, alpha);
}
