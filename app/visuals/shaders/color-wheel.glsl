// The fully saturated colour of hue h (0 … 1 round the wheel: red, yellow, green, cyan, blue,
// magenta).
vec3 colorWheel(float h) {
    vec3 k = mod(vec3(5.0, 3.0, 1.0) + 6.0 * h, 6.0);
    return 1.0 - clamp(min(k, 4.0 - k), 0.0, 1.0);
}
