#version 430 core
// One axis of a Lanczos-3 scaling, run once across and once down. Each target pixel weighs
// the source pixels within three lobes of its centre; when shrinking, the lobes widen by the
// shrink factor (`widen`), so every source pixel contributes and nothing aliases. Source
// pixels beyond the edge repeat the edge.
uniform sampler2D source;
uniform ivec2 axis;    // (1, 0) across, (0, 1) down
uniform float ratio;   // source pixels per target pixel along the axis
uniform float widen;   // max(1, ratio), limited so that a pixel never weighs too many taps
out vec4 color;

const float pi = 3.14159265358979;

float sinc(float x) {
    if (abs(x) < 1e-5) return 1.0;
    float p = pi * x;
    return sin(p) / p;
}

float lanczos3(float x) {
    return abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

void main() {
    ivec2 size = textureSize(source, 0);
    ivec2 target = ivec2(gl_FragCoord.xy);
    bool across = axis.x == 1;
    int along = across ? target.x : target.y;
    int length = across ? size.x : size.y;
    float centre = (float(along) + 0.5) * ratio;
    float reach = 3.0 * widen;
    int first = int(floor(centre - reach));
    int last = int(ceil(centre + reach));
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int i = first; i <= last; ++i) {
        float weight = lanczos3((float(i) + 0.5 - centre) / widen);
        int at = clamp(i, 0, length - 1);
        sum += weight * texelFetch(source, across ? ivec2(at, target.y) : ivec2(target.x, at), 0);
        weights += weight;
    }
    color = weights != 0.0 ? sum / weights : vec4(0.0);
}
