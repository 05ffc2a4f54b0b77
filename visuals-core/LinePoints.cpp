/*
 * Computes the lines' points on the CPU in 32-bit floats. At the bottom are home-made sine,
 * cosine, arc tangent, logarithm and power functions, on which the sketch formulas are built. A
 * caller maps a vertex to a sketch index and an offset, gets a canvas position and a wave value
 * from `sketchPoint`, and passes a position centred on the framing to `place` for its depth.
 * Nothing is stored between calls. Regrouping an expression can change its last bits, so the order
 * of operations is part of the result.
 */
#include "visuals-core/LinePoints.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

// Every expression here is written as app/visuals/shaders/line-program.glsl writes it, operation
// for operation (the library is compiled without fused multiply-adds), so that the two agree.

namespace LinePoints {

namespace {

// π/2 in three parts for the reduction: the first two with so few bits that their products
// with the halves of the quadrant number are exact, the third the rest.
constexpr float halfPi1 = 1.5703125f;                // 201 / 128
constexpr float halfPi2 = 4.837512969970703125e-4f;  // 2029 / 2^22
constexpr float halfPi3 = 7.549790126404332e-08f;
constexpr float twoOverPi = 0.636619746685028076171875f;
constexpr float quarterPi = 0.785398185253143310546875f;
constexpr float pi = 3.14159265358979f;

// sin and cos of |r| ≤ π/4 (and a little beyond): minimax polynomials.
float sinPolynomial(float r) {
    const float z = r * r;
    return r + r * z * (-1.6666654611e-1f + z * (8.3321608736e-3f + z * -1.9515295891e-4f));
}

// The terms 1 − z/2 are written out exactly and the fitted coefficients only correct the rest, so
// r = 0 gives exactly 1.
float cosPolynomial(float r) {
    const float z = r * r;
    return 1.0f - 0.5f * z + z * z * (4.166664568298827e-2f + z * (-1.388731625493765e-3f + z * 2.443315711809948e-5f));
}

// The arc tangent, log2, exp2 and pow of the program: the GPU's own vary by a unit in the last
// place between drivers, and the sketches magnify that; these give the same bits everywhere.
constexpr float halfPi = 1.57079637f;

// Folds the argument to |t| ≤ about 0.414 (tan π/8), where the short polynomial holds. Above tan
// 3π/8 it uses atan x = π/2 + atan(−1/x), in the middle range atan x = π/4 + atan((x − 1)/(x +
// 1)). For x = 3, t is −1/3 and the result is 1.5708 − 0.3218 ≈ 1.249; for x = 1, t is 0 and the
// base alone remains.
float arctanPositive(float x) {
    float base = 0.0f;
    float t = x;
    if (x > 2.41421356f) {
        base = halfPi;
        t = -1.0f / x;
    } else if (x > 0.414213562f) {
        base = quarterPi;
        t = (x - 1.0f) / (x + 1.0f);
    }
    const float z = t * t;
    return base + ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t);
}

float arctan(float x) { return x < 0.0f ? -arctanPositive(-x) : arctanPositive(x); }

// The quotient loses the quadrant, so a negative x shifts the result by π towards the sign of y:
// (−1, −1) gives π/4 − π = −3π/4. On x = 0 the sign of y decides, and (0, 0) gives 0 instead of
// NaN.
float arctan2(float y, float x) {
    if (x > 0.0f) return arctan(y / x);
    if (x < 0.0f) return y < 0.0f ? arctan(y / x) - pi : arctan(y / x) + pi;
    return y > 0.0f ? halfPi : (y < 0.0f ? -halfPi : 0.0f);
}

// log2 of x > 0.
float logTwo(float x) {
    int exponent = 0;
    float m = std::frexp(x, &exponent);  // x = m × 2^exponent, ½ ≤ m < 1
    // Moves m into about 0.707 … 1.414 so that f stays near 0, where the series is accurate. For x
    // = 8, frexp gives 0.5 and 4; doubling makes m = 1 and the exponent 3, so f is 0 and the
    // result is exactly 3.
    if (m < 0.707106781f) {
        m = m + m;
        exponent = exponent - 1;
    }
    const float f = m - 1.0f;
    const float z = f * f;
    float y = ((((((((7.0376836292e-2f * f - 1.1514610310e-1f) * f + 1.1676998740e-1f) * f - 1.2420140846e-1f) * f +
                   1.4249322787e-1f) * f - 1.6668057665e-1f) * f + 2.0000714765e-1f) * f - 2.4999993993e-1f) * f +
               3.3333331174e-1f) * f * z;
    y = y - 0.5f * z;
    // f + y is the natural logarithm of m; the factor 1/ln 2 turns it into base 2 before the
    // exponent is added.
    return (f + y) * 1.44269504f + static_cast<float>(exponent);
}

// Splits v into the nearest whole number and a rest of at most ½ either way, approximates 2^rest −
// 1 with a polynomial and scales by the whole power. For v = 3.25 that is 2^0.25 × 8 ≈ 9.51.
float expTwo(float v) {
    // Beyond the float range (and into the subnormals, which GPUs may flush): ∞ and 0.
    if (v >= 127.5f) return std::numeric_limits<float>::infinity();
    // At the limit itself, v = −125.5 rounds to −125 with rest −0.5, and 2^−125.5 is still a
    // normal float.
    if (v < -125.5f) return 0.0f;
    const float whole = std::floor(v + 0.5f);
    const float f = v - whole;
    const float p = f * (((((1.535336188319500e-4f * f + 1.339887440266574e-3f) * f + 9.618437357674640e-3f) * f +
                          5.550332471162809e-2f) * f + 2.402264791363012e-1f) * f + 6.931472028550421e-1f);
    return std::ldexp(1.0f + p, static_cast<int>(whole));
}

float nan() { return std::numeric_limits<float>::quiet_NaN(); }

// x^y as C's pow: a negative base only with a whole exponent, 0 to a negative power infinite.
float powReal(float x, float y) {
    // Only positive arguments may reach `logTwo`, so zero and negative bases are handled below.
    if (x > 0.0f) return expTwo(y * logTwo(x));
    if (x == 0.0f) return y > 0.0f ? 0.0f : (y == 0.0f ? 1.0f : std::numeric_limits<float>::infinity());
    if (std::floor(y) != y) return nan();
    const float magnitude = expTwo(y * logTwo(-x));
    // The parity of the exponent sets the sign: (−2)^3 gives −8 and (−2)^2 gives 4. For y = −3,
    // fmod returns −1, which also counts as odd.
    return std::fmod(y, 2.0f) == 0.0f ? magnitude : -magnitude;
}

// x − y × ⌊x / y⌋ for y > 0, corrected where the quotient rounds up to a whole number, so it
// equals the exact floating remainder of a non-negative x.
float floatMod(float x, float y) {
    float r = x - y * std::floor(x / y);
    if (r < 0) r += y;
    return r;
}

float hyp(float k, float e) { return std::sqrt(k * k + e * e); }

// This form returns exactly a at t = 0 and exactly b at t = 1 for finite values; a + (b − a) × t
// could miss b by a rounding.
float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

Float3 mix(Float3 a, Float3 b, float t) { return {mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.z, b.z, t)}; }

// The sketches' wave terms: S(v) = amplitude × sin(v × frequency + phase), C likewise.
struct Terms {
    // Borrowed, so the wave must outlive the terms; `sketchPoint` makes them as a temporary that
    // lasts for its one call.
    const Wave& wave;
    float S(float v) const { return wave.amplitude * sinCos(v * wave.frequency + wave.phase).x; }
    float C(float v) const { return wave.amplitude * sinCos(v * wave.frequency + wave.phase).y; }
};

// (cos, sin) of (copy + 1) × 60°, exactly as far as floats go.
constexpr std::array<Float2, 6> mirrorTurns{{
    {0.5f, 0.8660254f},
    {-0.5f, 0.8660254f},
    {-1.0f, 0.0f},
    {-0.5f, -0.8660254f},
    {0.5f, -0.8660254f},
    {1.0f, 0.0f},
}};

// n is the whole point index and s the way on to the next point. Position runs on i = n + s, while
// copies and arms are chosen from n alone, so all subdivisions of a point stay on the same arm.
// Adding 200 centres most of the figures on the canvas, and the third component is the wave that
// `place` can turn into depth.
Float3 sketch(int number, std::uint32_t n, float s, float t, const Terms& w) {
    const float i = static_cast<float>(n) + s;
    switch (number) {
    case 0: {
        // Sixteen interleaved copies, told apart by phase: n = 35 has remainder 3 and gets m = 39.
        const float m = 13.0f * static_cast<float>(n % 16u);
        const float k = 9.0f * w.C(5.0f * i) * w.S(i);
        const float e = 9.0f * w.C(3.0f * i) * w.C(2.0f * i);
        const float b = w.S(t / 2.0f + m);
        const float g = hyp(k, e);
        // With amplitude 1 the cubic term takes at most 1/3, so d stays above 1.16. With amplitude
        // 2 it can take 8/3 and make d negative, and `powReal` then yields NaN unless the exponent
        // is whole.
        const float d = g * g * g / 1999.0f + 1.5f - b * b * b / 3.0f;
        const float v = d / 16.0f - t / 48.0f + m;
        const float p = powReal(d, w.S(d * d - t + m));
        return {99.0f * w.S(v) + k * p + 200.0f, 99.0f * w.S(4.0f * v) + e * p + 200.0f, w.C(v)};
    }
    case 1: {
        const float gy = i / 235.0f;
        const float k = (5.0f + 2.0f * w.S(gy - t)) * w.C(i / 40.0f);
        const float e = gy / 6.0f - 13.0f;
        const float d = hyp(k, e) / 4.0f;
        const float v = d - t / 3.0f;
        const float z = w.S(9.0f * e - 6.0f * d + t);
        return {(99.0f + k * k) * w.C(v) + 200.0f,
                3.0f * w.S(2.0f * k) + 0.2f / k + gy / 9.0f * k * (2.0f + z) + 59.0f * w.S(v) + 200.0f +
                    d * d * d * w.C(3.0f * t - d * d),
                z};
    }
    case 2: {
        const float gy = i / 498.0f;
        const float k = (4.0f + w.C(gy)) * w.C(i);
        const float e = gy / 5.0f - 11.0f;
        const float d = hyp(k, e) - 6.0f;
        // Even and odd points form two arms that lie 8 radians apart in v.
        const float v = d / 2.0f - t / 2.0f + 8.0f * static_cast<float>(n % 2u);
        const float z = w.S(3.0f * t - d / 0.7f);
        return {(79.0f + k * k) * w.C(v) + 200.0f,
                99.0f * w.S(v / 3.0f) + d * d * d / 5.0f * z + 3.0f * w.S(2.0f * k) +
                    gy / 13.0f * k * (e + w.S(4.0f * e - 4.0f * d)) + 200.0f,
                z};
    }
    case 3: {
        const float m = 5.0f * static_cast<float>(n % 4u);
        const float k = 2.0f * w.C(342.0f * i);
        const float e = 2.0f * w.S(271.0f * i);
        const float d = hyp(k, e) / 1.6f;
        const float z = w.S(8.0f * d - 3.0f * t + m);
        const float p = 5.0f + 2.0f * z;
        const float v = d * d / 9.0f - t / 8.0f + m;
        return {k * p + 9.0f / d * w.S(2.0f * k) + 89.0f * w.S(v) + 200.0f,
                79.0f * w.S(2.0f * v) + 9.0f / d * w.S(2.0f * e) + e * p + 200.0f, z};
    }
    case 4: {
        const float gy = i / 799.0f;
        const float k = 5.0f * w.C(i / 48.0f);
        const float e = 5.0f * w.C(gy / 9.0f);
        const float r = hyp(k, e) / (6.0f + static_cast<float>(n % 4u));
        const float d = r * r * r * r + 4.0f;
        const float z = w.S(8.0f * d + k / 9.0f - t);
        // The last term is 80 for even and 160 for odd points, which gives two radii; the
        // remainder by 5 in v then spreads each over five angles.
        const float q = k * (3.0f + e / 2.0f * z) - 3.0f * w.S(k * d / 3.0f) + 80.0f * static_cast<float>((n & 1u) + 1u);
        const float v = d - t / 9.0f + static_cast<float>(n % 5u);
        return {q * w.S(v) + 200.0f,
                q * w.C(v - static_cast<float>(n % 2u) + 3.0f * static_cast<float>(n % 5u) + 7.0f) + 200.0f, z};
    }
    case 5: {
        // k sweeps −12.5 … 12.5 once every 200 indices while e climbs by 1 every 800. For i =
        // 1000, k is back at −12.5 and e is −11.25.
        const float k = floatMod(i / 8.0f, 25.0f) - 12.5f;
        const float e = i / 800.0f - 12.5f;
        const float d = 7.0f * w.C(hyp(k, e) / 3.0f - t / 2.0f);
        // d carries 7 times the amplitude, so dividing by 7 brings the wave back to the range the
        // other sketches return.
        return {4.0f * k + d * k / 2.0f * w.S(d + e / 19.0f + t) + 200.0f,
                2.0f * e - 9.0f * d - 9.0f * d * w.C(d + t) + 200.0f, d / 7.0f};
    }
    case 6: {
        const float gy = i / 345.0f;
        // The cast drops the fraction, so the base is constant over each unit of gy, and the
        // exclusive or shuffles the order of the steps: gy = 3.7 becomes 3 and then 11, while 8
        // becomes 0.
        const float base = gy < 11.0f ? 6.0f + 6.0f * w.S(static_cast<float>(static_cast<std::uint32_t>(gy) ^ 8u))
                                      : gy / 5.0f + w.C(gy / 2.0f);
        const float k = base * w.C(i - t / 4.0f);
        const float e = gy / 7.0f - 13.0f;
        const float d = hyp(k, e) + w.S(e / 4.0f + t) / 2.0f;
        const float z = w.S(2.0f * d + gy / 2.0f - 4.0f * t);
        const float q = gy * k / d * (3.0f + z);
        const float v = d / 2.0f + 1.0f - t / 2.0f;
        return {q + 60.0f * w.C(v) + 200.0f, q * w.S(v) + 29.0f * d - 170.0f, z};
    }
    case 7: {
        const float gy = i / 470.0f;
        // The arc tangent flattens the cosine into a near square wave. At amplitude 1 it reaches
        // about ±1.446, so the width factor swings between roughly 0.05 and 2.95 and repeats every
        // 12 units of gy.
        const float k = (1.5f + arctan(8.0f * w.C(floatMod(gy, 12.0f)))) * w.C(i / 3.0f);
        const float e = gy / 8.0f - 13.0f;
        const float d = hyp(k, e);
        const float z = w.C(d - t);
        const float q = 10.0f * z + gy / 8.0f * k * (2.0f + w.S(3.0f * d + gy - 2.0f * t)) + 99.0f;
        const float v = d / 4.0f - t / 8.0f + static_cast<float>(n % 6u);
        return {q * w.C(v) + 200.0f, q * w.S(v + 7.0f * static_cast<float>(n % 3u) + 2.3f) + 200.0f, z};
    }
    case 8: {
        const float gy = i / 4000.0f;
        const float k = 4.0f * w.C(i / 39.0f) * w.C(gy + 1.0f);
        const float e = 4.0f * gy - 11.0f;
        const float g = hyp(k, e);
        const float d = g * g / 69.0f;
        const float z = w.S(d / 0.8f - t);
        const float q = 99.0f - 4.0f * w.S(arctan2(k, e) * e) + 8.0f * d * z + k * (2.0f + w.S(9.0f * d - 8.0f * t));
        const float v = d / 2.0f - t / 8.0f + static_cast<float>(n % 3u);
        return {q * w.S(v) + 200.0f, q * w.C(v + 9.0f * static_cast<float>(n % 3u)) + 200.0f, z};
    }
    case 9: {
        const float gy = i / 980.0f;
        const float base = gy < 9.0f ? 4.0f + 9.0f * w.S(static_cast<float>(static_cast<std::uint32_t>(gy) ^ 8u))
                                     : gy / 4.0f + w.C(gy);
        const float k = base * w.C(i);
        const float e = gy / 6.0f - 13.0f;
        const float d = hyp(k, e) + w.C(i / 1199.0f) / 2.0f;
        const float z = w.S(2.0f * d + gy - 16.0f * t);
        const float q = gy * k / d * (2.0f + z) + 79.0f;
        // This is a bit mask, not a remainder: n & 5 takes only the values 0, 1, 4 and 5, running
        // 0, 1, 0, 1, 4, 5, 4, 5 over eight points.
        const float v = d / 6.0f - t + static_cast<float>(n & 5u);
        return {q * w.C(v) + 200.0f, q * (d / 9.0f) * w.S(v + 7.0f * static_cast<float>(n % 2u)) + 200.0f, z};
    }
    case 10: {
        const float gx = i;
        const float gy = i / 235.0f;
        const float k = (4.0f + w.C(gx / 9.0f - t)) * w.C(gx / 30.0f);
        const float e = gy / 7.0f - 13.0f;
        const float d = hyp(k, e) + w.S(gy / 99.0f + t / 2.0f) - 4.0f;
        const float z = w.S(9.0f * w.C(e) - 4.0f * d + t);
        const float q = 3.0f * w.S(2.0f * k) + w.S(gy / 29.0f) * k * (9.0f + 2.0f * z);
        const float v = d - t;
        return {q + 40.0f * w.C(v) + 200.0f, q * w.S(v) + 35.0f * d, z};
    }
    case 11: {
        // The remainder is taken from the whole index before s is added, so a subdivided point
        // keeps its column: n = 399 with s = 0.5 gives 199.5. The row value gy uses the running i
        // instead and so drifts slightly along each row.
        const float gx = static_cast<float>(n % 200u) + s;
        const float gy = i / 43.0f;
        const float k = 5.0f * w.C(gx / 14.0f) * w.C(gy / 30.0f);
        const float e = gy / 8.0f - 13.0f;
        const float g = hyp(k, e);
        const float d = g * g / 59.0f + 4.0f;
        const float z = w.S(d * d - 2.0f * t);
        const float q = 60.0f - 3.0f * w.S(arctan2(k, e) * e) + k * (3.0f + 4.0f / d * z);
        const float v = d / 2.0f + e / 99.0f - t / 18.0f;
        return {q * w.S(v) + 200.0f, (q + 9.0f * d) * w.C(v) + 200.0f, z};
    }
    case 12: {
        const float gx = static_cast<float>(n % 200u) + s;
        const float gy = i / 50.0f;
        const float k = 11.0f * w.C(gx / 8.0f);
        const float e = gy / 8.0f - 12.5f;
        const float g = hyp(k, e);
        const float d = g * g * g / 1499.0f + w.C(e / 4.0f + 2.0f * t) / 5.0f + 1.0f;
        const float z = w.S(d * d - 2.0f * t);
        const float q = 99.0f - e * w.S(e) / d + k * (3.0f + z);
        const float v = d / 2.0f + e / 99.0f - t / 8.0f;
        return {q * w.S(v) + 200.0f, (q + 19.0f * d) * w.C(v) + 200.0f, z};
    }
    case 13: {
        const float gx = static_cast<float>(n % 200u) + s;
        const float gy = i / 200.0f;
        const float k = gx / 8.0f - 12.5f;
        const float e = w.C(k) + w.S(gy / 24.0f) + w.C(k / 2.0f);
        // The absolute value folds the negative half of e upwards for the width and the wave,
        // while v and the y coordinate below still use the signed e.
        const float d = std::abs(e);
        const float z = w.C(4.0f * d - 2.0f * t + gy / 72.0f);
        const float q = gx / 4.0f + 90.0f + d * k * (1.0f + z);
        const float v = gy * e / 594.0f - t / 8.0f + d / 6.0f;
        return {q * w.C(v) + 200.0f, (q / 2.0f + 99.0f * w.C(v / 2.0f)) * w.S(v) + 6.0f * e + 200.0f, z};
    }
    case 14: {
        const float gx = static_cast<float>(n % 300u) + s;
        const float gy = i / 300.0f;
        const float k = gx / 12.0f - 12.5f;
        const float d = 2.0f * std::abs(w.C(k / 2.0f) + w.S(gy / 4.0f) + w.C(k / 8.0f));
        const float z = w.C(d - 2.0f * t + gy / 24.0f);
        const float q = gx / 4.0f + 90.0f + d * k * z;
        const float v = gy / 79.0f - t / 8.0f + d / 8.0f;
        return {0.7f * q * w.C(v) + q / 8.0f * w.S(4.0f * v) + 200.0f, 0.7f * q * w.S(v) + 200.0f, z};
    }
    case 15: {
        const float gx = static_cast<float>(n % 200u) + s;
        const float gy = i / 200.0f;
        const float k = gx / 8.0f - 12.5f;
        const float e = gy / 8.0f - 12.0f;
        // o is positive within a distance of 9 from the middle of the (k, e) grid and negative
        // outside, so the k × o term widens the centre and folds the edges back.
        const float o = 3.0f - hyp(k, e) / 3.0f;
        const float d = -4.0f * w.S(k / 2.0f) * w.C(e);
        const float z = w.S(d + t);
        return {0.7f * (gx + e * w.C(t) + d * k * z) + k * o + 130.0f,
                0.7f * (gy - 19.0f * d + d * e * w.C(d + t)) + 130.0f, z};
    }
    case 16: {
        const float gx = static_cast<float>(n % 200u) + s;
        const float gy = i / 200.0f;
        const float k = gx / 8.0f - 12.5f;
        const float e = gy / 8.0f - 12.5f;
        const float o = hyp(k, e) / 12.0f * w.C(w.S(k / 2.0f) * w.C(e / 2.0f));
        const float d = 5.0f * w.C(o);
        const float z = w.S(2.0f * d + t);
        return {(gx + d * k * (z + w.S(gy * o * o) / 9.0f)) / 1.5f + 133.0f,
                1.5f * (gy / 3.0f - 40.0f * d + 19.0f * w.C(d + t)) + 300.0f, z};
    }
    case 17: {
        const float gx = static_cast<float>(n % 200u) + s;
        const float gy = i / 200.0f;
        const float k = gx / 8.0f - 12.0f;
        const float e = gy / 13.0f - 14.0f;
        const float o = hyp(k, e) / 2.0f;
        const float d = 5.0f * w.C(o);
        const float z = w.S(8.0f * d - t);
        // In column gx = 96, k is 0 and 1 / k infinite, so that point does not come out finite;
        // the columns beside it are thrown far out.
        const float q = gx / 2.0f + 10.0f + 1.0f / k + k * w.C(e) * z;
        const float v = d / 3.0f + t / 8.0f;
        return {q * w.S(v) + w.S(2.0f * d + t) * k + 200.0f,
                (gy / 4.0f + 5.0f * o * o + q * w.C(3.0f * v)) / 2.0f * w.C(v) + 200.0f, z};
    }
    case 18: {
        const float gx = 100.0f + static_cast<float>(n % 200u) + s;
        // Rows come from a whole-number division, so s moves a point only along its row. For n =
        // 450 and s = 0, gx is 150 and gy is 102.
        const float gy = 100.0f + static_cast<float>(n / 200u);
        const float k = gx / 8.0f - 25.0f;
        const float e = gy / 8.0f - 25.0f;
        const float o = hyp(k, e) / 3.0f;
        const float d = 5.0f * w.C(o);
        const float z = w.S(4.0f * d - t);
        const float q = gx / 2.0f + k / arctan(9.0f * w.C(e)) * z;
        const float v = d / 3.0f - t / 8.0f;
        return {q * w.S(v) + 200.0f, (gy / 4.0f + 5.0f * o * o + q) / 2.0f * w.C(v) + 200.0f, z};
    }
    default: {
        // Six consecutive indices share one base point and differ only in the turn applied at the
        // end. For n = 100, copy is 4 and base 16, so k = 4, e = 0.02 and the turn is 300°.
        const std::uint32_t copy = n % 6u;
        const std::uint32_t base = n / 6u;
        // The conversion to int must come before the subtraction; unsigned arithmetic would wrap
        // for remainders below 12.
        const float k = static_cast<float>(static_cast<int>(base % 25u) - 12);
        const float e = (i - static_cast<float>(copy)) / 6.0f / 800.0f;
        const float d = 7.0f * w.C(hyp(k, e) / 3.0f + t / 2.0f);
        const float px = 4.0f * k + d * k * w.S(d + e / 9.0f + t);
        const float py = 2.0f * e - 9.0f * d - 9.0f * d * w.C(d + t);
        const Float2 turn = mirrorTurns[copy];
        return {px * turn.x - py * turn.y + 200.0f, px * turn.y + py * turn.x + 200.0f, d / 7.0f};
    }
    }
}

}  // namespace

// Reduces x to a remainder r around 0 and a quadrant number, evaluates both polynomials on r and
// lets the quadrant choose and sign them. For x = 2, k is 1 and r ≈ 0.4292, so the result is (cos
// r, −sin r) ≈ (0.909, −0.416).
Float2 sinCos(float x) {
    // The quadrant number k (a whole number below 2^23 in magnitude), split as 4096 × high + low
    // with 0 ≤ low < 4096, so that each product with the first two parts of π/2 is exact and so
    // is each subtraction (every intermediate is a multiple of a power of two that it fits).
    const float k = std::floor(x * twoOverPi + 0.5f);
    // For k = 10000, high is 2 and low 1808. The floor also keeps low non-negative for negative k:
    // −1 splits into high −1 and low 4095.
    const float high = std::floor(k * (1.0f / 4096.0f));
    const float low = k - high * 4096.0f;
    // The large parts of π/2 are subtracted first, so x cancels down before the small parts
    // matter. Merging these lines or changing their order would bring back the rounding errors
    // that the split removes.
    float r = x - high * (4096.0f * halfPi1);
    r = r - low * halfPi1;
    r = r - high * (4096.0f * halfPi2);
    r = r - low * halfPi2;
    r = r - k * halfPi3;
    // For large x, k estimated from x × 2/π in floats can be one off: one more step of π/2.
    float quadrant = low;
    if (r > quarterPi) {
        r = r - halfPi1 - halfPi2 - halfPi3;
        quadrant += 1;
    } else if (r < -quarterPi) {
        r = r + halfPi1 + halfPi2 + halfPi3;
        quadrant -= 1;
    }
    const float s = sinPolynomial(r);
    const float c = cosPolynomial(r);
    // k mod 4 of a negative k too: the low part is −1 … 4096 and 4096 × high is a multiple of 4.
    switch (static_cast<int>(quadrant) & 3) {
    // Each quadrant turns (sin r, cos r) a quarter further. The mask also works after the
    // correction step: −1 & 3 is 3, the quadrant before 0.
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
    }
}

// Separate odd multipliers keep seed and stream from simply swapping roles, and the shifts and
// multiplications then spread the bits. Unsigned overflow wraps by definition and is part of the
// hash. Seed 0 in stream 0 gives 0.
float random(std::uint32_t seed, std::uint32_t stream) {
    std::uint32_t x = (seed * 0x9e3779b9u) ^ (stream * 0x85ebca6bu);
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    // Only 24 bits are kept because a float holds them exactly; with more, rounding could lift the
    // largest value to 1.
    return static_cast<float>(x & 0xffffffu) / 16777216.0f;
}

std::uint32_t sketchIndex(std::uint32_t id, std::uint32_t points, std::uint32_t count) {
    if (points == count || count == 0) return id;
    // The product needs 64 bits: 100000 × 50000 already exceeds 32. When a sketch has fewer points
    // than the frame, neighbours share one: with 20000 of 40000, ids 0 and 1 both give 0.
    return static_cast<std::uint32_t>(std::uint64_t(id) * points / count);
}

float offset(std::uint32_t sub, std::uint32_t own, std::uint32_t subdivisions, float stride) {
    if (own == 0 || subdivisions == 0) return 0;
    // Multiplying before the whole-number division is what makes the steps. With own 2,
    // subdivisions 4 and stride 1, sub 0 … 3 give 0, 0, 0.5, 0.5.
    return stride * static_cast<float>(sub * own / subdivisions) / static_cast<float>(own);
}

Float3 sketchPoint(int sketchNumber, std::uint32_t index, float offset, float t, const Wave& wave) {
    // Folds every number outside 0 … 18 into 19, which lands in the default case of `sketch`.
    const int number = sketchNumber >= 0 && sketchNumber <= 18 ? sketchNumber : 19;
    return sketch(number, index, offset, t, Terms{wave});
}

// Reads the canvas position as longitude and latitude, one radius across being π and one radius up
// π/2, and builds a unit direction from them. The closed shapes blend from the flat plane to the
// shape as depth goes from 0 to 1 and stay on it beyond, whereas the spaces that only set z keep
// deepening with `reach`. The radius is a divisor and must not be 0.
Float3 place(Float2 c, float wave, std::uint32_t id, std::uint32_t layer, const Space& space) {
    const float radius = space.radius;
    const float reach = space.depth * radius;
    const float surface = std::min(space.depth, 1.0f);
    const Float3 plane{c.x, c.y, 0.0f};
    const float lon = c.x / radius * pi;
    const float lat = c.y / radius * pi / 2.0f;
    const Float2 lonSC = sinCos(lon);
    const Float2 latSC = sinCos(lat);
    const Float3 d{latSC.y * lonSC.x, latSC.x, latSC.y * lonSC.y};
    // The largest component of a unit direction is at least about 0.577, so the division is well
    // defined. It pushes the direction out onto a cube of half edge 1: (0.6, 0, 0.8) becomes
    // (0.75, 0, 1).
    const float longest = std::max(std::max(std::abs(d.x), std::abs(d.y)), std::abs(d.z));
    const Float3 cube{d.x / longest, d.y / longest, d.z / longest};
    switch (space.space) {
    case 1:
        // Depth follows the index: id 0 lies at −reach, the middle one at 0 and the last just
        // short of +reach.
        return {c.x, c.y, (static_cast<float>(id) / static_cast<float>(space.count) - 0.5f) * 2.0f * reach};
    case 2: {
        // Counting at least two layers keeps the divisor at 1 or more. Layer 0 lies at +reach and
        // the last at −reach; with three layers the middle one is at 0.
        const float last = static_cast<float>(std::max(space.layers, 2u)) - 1.0f;
        return {c.x, c.y, (0.5f - static_cast<float>(layer) / last) * 2.0f * reach};
    }
    case 3:
        return mix(plane, {radius * d.x, radius * d.y, radius * d.z}, surface);
    case 4: {
        const float size = 0.75f * radius;
        return mix(plane, {size * cube.x, size * cube.y, size * cube.z}, surface);
    }
    case 5: {
        const float ring = 0.62f * radius;
        const float tube = 0.38f * radius;
        // Here one radius of y is a full π, not half of it, so the canvas height wraps once round
        // the tube. Ring and tube add up to the radius at the outer rim and leave a hole of 0.24
        // radius.
        const Float2 a = sinCos(c.y / radius * pi);
        const float across = ring + tube * a.y;
        return mix(plane, {across * lonSC.x, tube * a.x, across * lonSC.y}, surface);
    }
    case 7: {
        // Deals the points out over the eight cells of a four-dimensional cube: the cell gives the
        // axis that is held fixed and the side it is held at. For id 13, cell is 5, axis 2 and
        // side +1, so p is (cube.x, cube.y, 1, cube.z).
        const std::uint32_t cell = id % 8u;
        const std::uint32_t axis = cell / 2u;
        const float side = (cell & 1u) != 0 ? 1.0f : -1.0f;
        std::array<float, 4> p{};
        const std::array<float, 3> rest{cube.x, cube.y, cube.z};
        // `from` advances only on the three axes that are not fixed, so it never reads past the
        // end of `rest`.
        for (std::uint32_t j = 0, from = 0; j < 4; ++j) p[j] = j == axis ? side : rest[from++];
        const float size = 0.75f * radius;
        // Perspective along the fourth axis: p[3] = 1 gives a factor 2 / w of 1, and p[3] = −1
        // gives 0.5, which draws that cell at half size inside the other.
        const float w = 3.0f - p[3];
        return mix(plane, {size * p[0] * 2.0f / w, size * p[1] * 2.0f / w, size * p[2] * 2.0f / w}, surface);
    }
    default:
        // The wave itself becomes the height here, and with depth 0 the point stays in the plane.
        return {c.x, c.y, wave * reach};
    }
}

}  // namespace LinePoints
