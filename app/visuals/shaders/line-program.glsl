// The line program's pieces: the frame's record, the random value of a point, sine and cosine,
// the twenty sketches, where a vertex's point lies in its sketch and the lift into a space.
// Every expression is written as visuals-core/LinePoints.cpp writes it, operation for
// operation, so the tests can hold the two against each other.

layout(std140, binding = 0) uniform LineUniforms {
    vec2 canvasToClip;    // clip units per canvas unit
    vec2 centre;          // of the framing, canvas units
    vec2 rotation;        // (cos, sin) of the rotation
    vec2 histogramRange;  // canvas range of the histogram bins
    int sketchFrom;
    int sketchTo;
    uint pointsFrom;
    uint pointsTo;
    uint count;           // the larger of the two
    float morph;          // 0 all from … 1 all to
    float timeFrom;
    float timeTo;
    float alphaFrom;
    float alphaTo;
    float amplitude;
    float frequency;
    float phase;          // radians
    float density;
    float scale;
    float brightness;
    float sizeFrom;       // point diameters, pixels
    float sizeTo;
    float strideFrom;
    float strideTo;
    uint subdivisionsFrom;
    uint subdivisionsTo;
    uint subdivisions;    // the larger of the two
    float hue;
    float hueSpread;
    float colorAmount;
    int space;            // flat 0, stack 1, echo 2, sphere 3, cube 4, torus 5, relief 6, tesseract 7
    uint layers;
    float radius;
    float depth;
    float orbitCos;
    float orbitSin;
    float tiltCos;
    float tiltSin;
    float distance;
    float echoFrom;
    float echoTo;
    float echoFade;
} u;

const float pi = 3.14159265358979;
float notANumber() { return uintBitsToFloat(0x7fc00000u); }
float infinity() { return uintBitsToFloat(0x7f800000u); }

// The random value of `seed` in `stream`: 0 ≤ value < 1 in steps of 2^-24.
float random(uint seed, uint stream) {
    uint x = (seed * 0x9e3779b9u) ^ (stream * 0x85ebca6bu);
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return float(x & 0xffffffu) / 16777216.0;
}

// (sin x, cos x) for any |x| below 2^23. The sketches' arguments reach millions of radians,
// where the built-in functions lose every digit: x is reduced by π/2 in exact steps (its
// quadrant number split into 4096 × high + low, π/2 into parts whose products with both are
// exact), then a polynomial of the remainder.
vec2 sinCos(float x) {
    const float halfPi1 = 1.5703125;
    const float halfPi2 = 4.837512969970703125e-4;
    const float halfPi3 = 7.549790126404332e-08;
    precise float k = floor(x * 0.636619746685028076171875 + 0.5);
    precise float high = floor(k * (1.0 / 4096.0));
    precise float low = k - high * 4096.0;
    precise float r = x - high * (4096.0 * halfPi1);
    r = r - low * halfPi1;
    r = r - high * (4096.0 * halfPi2);
    r = r - low * halfPi2;
    r = r - k * halfPi3;
    // For large x, k estimated from x × 2/π in floats can be one off: one more step of π/2.
    precise float quadrant = low;
    if (r > 0.785398185253143310546875) {
        r = r - halfPi1 - halfPi2 - halfPi3;
        quadrant += 1.0;
    } else if (r < -0.785398185253143310546875) {
        r = r + halfPi1 + halfPi2 + halfPi3;
        quadrant -= 1.0;
    }
    precise float z = r * r;
    precise float s = r + r * z * (-1.6666654611e-1 + z * (8.3321608736e-3 + z * -1.9515295891e-4));
    precise float c = 1.0 - 0.5 * z + z * z * (4.166664568298827e-2 + z * (-1.388731625493765e-3 + z * 2.443315711809948e-5));
    int turn = int(quadrant) & 3;
    if (turn == 0) return vec2(s, c);
    if (turn == 1) return vec2(c, -s);
    if (turn == 2) return vec2(-s, -c);
    return vec2(-c, s);
}

// The arc tangent, log2, exp2 and pow of the program: the built-in ones vary by a unit in the
// last place between drivers, and the sketches magnify that; these give the same bits everywhere.
const float halfPi = 1.57079637;

float arctanPositive(float x) {
    precise float base = 0.0;
    precise float t = x;
    if (x > 2.41421356) {
        base = halfPi;
        t = -1.0 / x;
    } else if (x > 0.414213562) {
        base = 0.785398185253143310546875;
        t = (x - 1.0) / (x + 1.0);
    }
    precise float z = t * t;
    precise float result = base + ((((8.05374449538e-2 * z - 1.38776856032e-1) * z + 1.99777106478e-1) * z - 3.33329491539e-1) * z * t + t);
    return result;
}

float arctan(float x) { return x < 0.0 ? -arctanPositive(-x) : arctanPositive(x); }

float arctan2(float y, float x) {
    if (x > 0.0) return arctan(y / x);
    if (x < 0.0) return y < 0.0 ? arctan(y / x) - pi : arctan(y / x) + pi;
    return y > 0.0 ? halfPi : (y < 0.0 ? -halfPi : 0.0);
}

// log2 of x > 0.
float logTwo(float x) {
    int exponent;
    precise float m = frexp(x, exponent);  // x = m × 2^exponent, ½ ≤ m < 1
    if (m < 0.707106781) {
        m = m + m;
        exponent = exponent - 1;
    }
    precise float f = m - 1.0;
    precise float z = f * f;
    precise float y = ((((((((7.0376836292e-2 * f - 1.1514610310e-1) * f + 1.1676998740e-1) * f - 1.2420140846e-1) * f +
                   1.4249322787e-1) * f - 1.6668057665e-1) * f + 2.0000714765e-1) * f - 2.4999993993e-1) * f +
               3.3333331174e-1) * f * z;
    y = y - 0.5 * z;
    precise float result = (f + y) * 1.44269504 + float(exponent);
    return result;
}

float expTwo(float v) {
    // Beyond the float range (and into the subnormals, which GPUs may flush): ∞ and 0.
    if (v >= 127.5) return infinity();
    if (v < -125.5) return 0.0;
    precise float whole = floor(v + 0.5);
    precise float f = v - whole;
    precise float p = f * (((((1.535336188319500e-4 * f + 1.339887440266574e-3) * f + 9.618437357674640e-3) * f +
                     5.550332471162809e-2) * f + 2.402264791363012e-1) * f + 6.931472028550421e-1);
    return ldexp(1.0 + p, int(whole));
}

// x^y as C's pow: a negative base only with a whole exponent, 0 to a negative power infinite.
float powReal(float x, float y) {
    if (x > 0.0) return expTwo(y * logTwo(x));
    if (x == 0.0) return y > 0.0 ? 0.0 : (y == 0.0 ? 1.0 : infinity());
    if (floor(y) != y) return notANumber();
    precise float magnitude = expTwo(y * logTwo(-x));
    return mod(y, 2.0) == 0.0 ? magnitude : -magnitude;
}

// The floating remainder of x ≥ 0 by y > 0, exact.
float floatMod(float x, float y) {
    precise float r = x - y * floor(x / y);
    if (r < 0.0) r += y;
    return r;
}

float hyp(float k, float e) {
    precise float h = sqrt(k * k + e * e);
    return h;
}

// The three wave knobs, handed to the sketches.
struct Wave {
    float amplitude;
    float frequency;
    float phase;
};

Wave sketchWave;

float S(float v) {
    precise float argument = v * sketchWave.frequency + sketchWave.phase;
    precise float value = sketchWave.amplitude * sinCos(argument).x;
    return value;
}
float C(float v) {
    precise float argument = v * sketchWave.frequency + sketchWave.phase;
    precise float value = sketchWave.amplitude * sinCos(argument).y;
    return value;
}

// (cos, sin) of (copy + 1) × 60°.
const vec2 mirrorTurns[6] = vec2[6](vec2(0.5, 0.8660254), vec2(-0.5, 0.8660254), vec2(-1.0, 0.0),
                                    vec2(-0.5, -0.8660254), vec2(0.5, -0.8660254), vec2(1.0, 0.0));

vec3 luminousKnot(uint n, float i, float t) {
    precise float m = 13.0 * float(n % 16u);
    precise float k = 9.0 * C(5.0 * i) * S(i);
    precise float e = 9.0 * C(3.0 * i) * C(2.0 * i);
    precise float b = S(t / 2.0 + m);
    precise float g = hyp(k, e);
    precise float d = g * g * g / 1999.0 + 1.5 - b * b * b / 3.0;
    precise float v = d / 16.0 - t / 48.0 + m;
    precise float p = powReal(d, S(d * d - t + m));
    precise vec3 point = vec3(99.0 * S(v) + k * p + 200.0, 99.0 * S(4.0 * v) + e * p + 200.0, C(v));
    return point;
}

vec3 luminousDrift(uint n, float i, float t) {
    precise float gy = i / 235.0;
    precise float k = (5.0 + 2.0 * S(gy - t)) * C(i / 40.0);
    precise float e = gy / 6.0 - 13.0;
    precise float d = hyp(k, e) / 4.0;
    precise float v = d - t / 3.0;
    precise float z = S(9.0 * e - 6.0 * d + t);
    precise vec3 point = vec3((99.0 + k * k) * C(v) + 200.0,
                3.0 * S(2.0 * k) + 0.2 / k + gy / 9.0 * k * (2.0 + z) + 59.0 * S(v) + 200.0 + d * d * d * C(3.0 * t - d * d),
                z);
    return point;
}

vec3 velvetOrbit(uint n, float i, float t) {
    precise float gy = i / 498.0;
    precise float k = (4.0 + C(gy)) * C(i);
    precise float e = gy / 5.0 - 11.0;
    precise float d = hyp(k, e) - 6.0;
    precise float v = d / 2.0 - t / 2.0 + 8.0 * float(n % 2u);
    precise float z = S(3.0 * t - d / 0.7);
    precise vec3 point = vec3((79.0 + k * k) * C(v) + 200.0,
                99.0 * S(v / 3.0) + d * d * d / 5.0 * z + 3.0 * S(2.0 * k) + gy / 13.0 * k * (e + S(4.0 * e - 4.0 * d)) + 200.0,
                z);
    return point;
}

vec3 resonantBloom(uint n, float i, float t) {
    precise float m = 5.0 * float(n % 4u);
    precise float k = 2.0 * C(342.0 * i);
    precise float e = 2.0 * S(271.0 * i);
    precise float d = hyp(k, e) / 1.6;
    precise float z = S(8.0 * d - 3.0 * t + m);
    precise float p = 5.0 + 2.0 * z;
    precise float v = d * d / 9.0 - t / 8.0 + m;
    precise vec3 point = vec3(k * p + 9.0 / d * S(2.0 * k) + 89.0 * S(v) + 200.0, 79.0 * S(2.0 * v) + 9.0 / d * S(2.0 * e) + e * p + 200.0, z);
    return point;
}

vec3 hiddenCurrent(uint n, float i, float t) {
    precise float gy = i / 799.0;
    precise float k = 5.0 * C(i / 48.0);
    precise float e = 5.0 * C(gy / 9.0);
    precise float r = hyp(k, e) / (6.0 + float(n % 4u));
    precise float d = r * r * r * r + 4.0;
    precise float z = S(8.0 * d + k / 9.0 - t);
    precise float q = k * (3.0 + e / 2.0 * z) - 3.0 * S(k * d / 3.0) + 80.0 * float((n & 1u) + 1u);
    precise float v = d - t / 9.0 + float(n % 5u);
    precise vec3 point = vec3(q * S(v) + 200.0, q * C(v - float(n % 2u) + 3.0 * float(n % 5u) + 7.0) + 200.0, z);
    return point;
}

vec3 neonFilament(uint n, float i, float t) {
    precise float k = floatMod(i / 8.0, 25.0) - 12.5;
    precise float e = i / 800.0 - 12.5;
    precise float d = 7.0 * C(hyp(k, e) / 3.0 - t / 2.0);
    precise vec3 point = vec3(4.0 * k + d * k / 2.0 * S(d + e / 19.0 + t) + 200.0, 2.0 * e - 9.0 * d - 9.0 * d * C(d + t) + 200.0, d / 7.0);
    return point;
}

vec3 echoField(uint n, float i, float t) {
    precise float gy = i / 345.0;
    precise float base = gy < 11.0 ? 6.0 + 6.0 * S(float(uint(gy) ^ 8u)) : gy / 5.0 + C(gy / 2.0);
    precise float k = base * C(i - t / 4.0);
    precise float e = gy / 7.0 - 13.0;
    precise float d = hyp(k, e) + S(e / 4.0 + t) / 2.0;
    precise float z = S(2.0 * d + gy / 2.0 - 4.0 * t);
    precise float q = gy * k / d * (3.0 + z);
    precise float v = d / 2.0 + 1.0 - t / 2.0;
    precise vec3 point = vec3(q + 60.0 * C(v) + 200.0, q * S(v) + 29.0 * d - 170.0, z);
    return point;
}

vec3 solarKnot(uint n, float i, float t) {
    precise float gy = i / 470.0;
    precise float k = (1.5 + arctan(8.0 * C(floatMod(gy, 12.0)))) * C(i / 3.0);
    precise float e = gy / 8.0 - 13.0;
    precise float d = hyp(k, e);
    precise float z = C(d - t);
    precise float q = 10.0 * z + gy / 8.0 * k * (2.0 + S(3.0 * d + gy - 2.0 * t)) + 99.0;
    precise float v = d / 4.0 - t / 8.0 + float(n % 6u);
    precise vec3 point = vec3(q * C(v) + 200.0, q * S(v + 7.0 * float(n % 3u) + 2.3) + 200.0, z);
    return point;
}

vec3 glassCurrent(uint n, float i, float t) {
    precise float gy = i / 4000.0;
    precise float k = 4.0 * C(i / 39.0) * C(gy + 1.0);
    precise float e = 4.0 * gy - 11.0;
    precise float g = hyp(k, e);
    precise float d = g * g / 69.0;
    precise float z = S(d / 0.8 - t);
    precise float q = 99.0 - 4.0 * S(arctan2(k, e) * e) + 8.0 * d * z + k * (2.0 + S(9.0 * d - 8.0 * t));
    precise float v = d / 2.0 - t / 8.0 + float(n % 3u);
    precise vec3 point = vec3(q * S(v) + 200.0, q * C(v + 9.0 * float(n % 3u)) + 200.0, z);
    return point;
}

vec3 softSingularity(uint n, float i, float t) {
    precise float gy = i / 980.0;
    precise float base = gy < 9.0 ? 4.0 + 9.0 * S(float(uint(gy) ^ 8u)) : gy / 4.0 + C(gy);
    precise float k = base * C(i);
    precise float e = gy / 6.0 - 13.0;
    precise float d = hyp(k, e) + C(i / 1199.0) / 2.0;
    precise float z = S(2.0 * d + gy - 16.0 * t);
    precise float q = gy * k / d * (2.0 + z) + 79.0;
    precise float v = d / 6.0 - t + float(n & 5u);
    precise vec3 point = vec3(q * C(v) + 200.0, q * (d / 9.0) * S(v + 7.0 * float(n % 2u)) + 200.0, z);
    return point;
}

vec3 spiralChoir(uint n, float i, float t) {
    precise float gx = i;
    precise float gy = i / 235.0;
    precise float k = (4.0 + C(gx / 9.0 - t)) * C(gx / 30.0);
    precise float e = gy / 7.0 - 13.0;
    precise float d = hyp(k, e) + S(gy / 99.0 + t / 2.0) - 4.0;
    precise float z = S(9.0 * C(e) - 4.0 * d + t);
    precise float q = 3.0 * S(2.0 * k) + S(gy / 29.0) * k * (9.0 + 2.0 * z);
    precise float v = d - t;
    precise vec3 point = vec3(q + 40.0 * C(v) + 200.0, q * S(v) + 35.0 * d, z);
    return point;
}

vec3 deepOscillator(uint n, float i, float s, float t) {
    precise float gx = float(n % 200u) + s;
    precise float gy = i / 43.0;
    precise float k = 5.0 * C(gx / 14.0) * C(gy / 30.0);
    precise float e = gy / 8.0 - 13.0;
    precise float g = hyp(k, e);
    precise float d = g * g / 59.0 + 4.0;
    precise float z = S(d * d - 2.0 * t);
    precise float q = 60.0 - 3.0 * S(arctan2(k, e) * e) + k * (3.0 + 4.0 / d * z);
    precise float v = d / 2.0 + e / 99.0 - t / 18.0;
    precise vec3 point = vec3(q * S(v) + 200.0, (q + 9.0 * d) * C(v) + 200.0, z);
    return point;
}

vec3 particleHymn(uint n, float i, float s, float t) {
    precise float gx = float(n % 200u) + s;
    precise float gy = i / 50.0;
    precise float k = 11.0 * C(gx / 8.0);
    precise float e = gy / 8.0 - 12.5;
    precise float g = hyp(k, e);
    precise float d = g * g * g / 1499.0 + C(e / 4.0 + 2.0 * t) / 5.0 + 1.0;
    precise float z = S(d * d - 2.0 * t);
    precise float q = 99.0 - e * S(e) / d + k * (3.0 + z);
    precise float v = d / 2.0 + e / 99.0 - t / 8.0;
    precise vec3 point = vec3(q * S(v) + 200.0, (q + 19.0 * d) * C(v) + 200.0, z);
    return point;
}

vec3 gravityScript(uint n, float i, float s, float t) {
    precise float gx = float(n % 200u) + s;
    precise float gy = i / 200.0;
    precise float k = gx / 8.0 - 12.5;
    precise float e = C(k) + S(gy / 24.0) + C(k / 2.0);
    precise float d = abs(e);
    precise float z = C(4.0 * d - 2.0 * t + gy / 72.0);
    precise float q = gx / 4.0 + 90.0 + d * k * (1.0 + z);
    precise float v = gy * e / 594.0 - t / 8.0 + d / 6.0;
    precise vec3 point = vec3(q * C(v) + 200.0, (q / 2.0 + 99.0 * C(v / 2.0)) * S(v) + 6.0 * e + 200.0, z);
    return point;
}

vec3 elasticCosmos(uint n, float i, float s, float t) {
    precise float gx = float(n % 300u) + s;
    precise float gy = i / 300.0;
    precise float k = gx / 12.0 - 12.5;
    precise float d = 2.0 * abs(C(k / 2.0) + S(gy / 4.0) + C(k / 8.0));
    precise float z = C(d - 2.0 * t + gy / 24.0);
    precise float q = gx / 4.0 + 90.0 + d * k * z;
    precise float v = gy / 79.0 - t / 8.0 + d / 8.0;
    precise vec3 point = vec3(0.7 * q * C(v) + q / 8.0 * S(4.0 * v) + 200.0, 0.7 * q * S(v) + 200.0, z);
    return point;
}

vec3 haloEngine(uint n, float i, float s, float t) {
    precise float gx = float(n % 200u) + s;
    precise float gy = i / 200.0;
    precise float k = gx / 8.0 - 12.5;
    precise float e = gy / 8.0 - 12.0;
    precise float o = 3.0 - hyp(k, e) / 3.0;
    precise float d = -4.0 * S(k / 2.0) * C(e);
    precise float z = S(d + t);
    precise vec3 point = vec3(0.7 * (gx + e * C(t) + d * k * z) + k * o + 130.0, 0.7 * (gy - 19.0 * d + d * e * C(d + t)) + 130.0, z);
    return point;
}

vec3 infinitePetal(uint n, float i, float s, float t) {
    precise float gx = float(n % 200u) + s;
    precise float gy = i / 200.0;
    precise float k = gx / 8.0 - 12.5;
    precise float e = gy / 8.0 - 12.5;
    precise float o = hyp(k, e) / 12.0 * C(S(k / 2.0) * C(e / 2.0));
    precise float d = 5.0 * C(o);
    precise float z = S(2.0 * d + t);
    precise vec3 point = vec3((gx + d * k * (z + S(gy * o * o) / 9.0)) / 1.5 + 133.0, 1.5 * (gy / 3.0 - 40.0 * d + 19.0 * C(d + t)) + 300.0, z);
    return point;
}

vec3 electricFern(uint n, float i, float s, float t) {
    precise float gx = float(n % 200u) + s;
    precise float gy = i / 200.0;
    precise float k = gx / 8.0 - 12.0;
    precise float e = gy / 13.0 - 14.0;
    precise float o = hyp(k, e) / 2.0;
    precise float d = 5.0 * C(o);
    precise float z = S(8.0 * d - t);
    precise float q = gx / 2.0 + 10.0 + 1.0 / k + k * C(e) * z;
    precise float v = d / 3.0 + t / 8.0;
    precise vec3 point = vec3(q * S(v) + S(2.0 * d + t) * k + 200.0, (gy / 4.0 + 5.0 * o * o + q * C(3.0 * v)) / 2.0 * C(v) + 200.0, z);
    return point;
}

vec3 velvetChaos(uint n, float s, float t) {
    precise float gx = 100.0 + float(n % 200u) + s;
    precise float gy = 100.0 + float(n / 200u);
    precise float k = gx / 8.0 - 25.0;
    precise float e = gy / 8.0 - 25.0;
    precise float o = hyp(k, e) / 3.0;
    precise float d = 5.0 * C(o);
    precise float z = S(4.0 * d - t);
    precise float q = gx / 2.0 + k / arctan(9.0 * C(e)) * z;
    precise float v = d / 3.0 - t / 8.0;
    precise vec3 point = vec3(q * S(v) + 200.0, (gy / 4.0 + 5.0 * o * o + q) / 2.0 * C(v) + 200.0, z);
    return point;
}

vec3 sixMirrors(uint n, float i, float t) {
    uint copy = n % 6u;
    uint base = n / 6u;
    precise float k = float(int(base % 25u) - 12);
    precise float e = (i - float(copy)) / 6.0 / 800.0;
    precise float d = 7.0 * C(hyp(k, e) / 3.0 + t / 2.0);
    precise float px = 4.0 * k + d * k * S(d + e / 9.0 + t);
    precise float py = 2.0 * e - 9.0 * d - 9.0 * d * C(d + t);
    precise vec2 turn = mirrorTurns[copy];
    precise vec3 point = vec3(px * turn.x - py * turn.y + 200.0, px * turn.y + py * turn.x + 200.0, d / 7.0);
    return point;
}

// Point `index` (with `offset` of the way to the next) of sketch `sketch` at the sketch's time
// `t`: x, y on the 400 × 400 canvas and the point's wave. Numbers 0 … 18 pick their sketch,
// any other Six Mirrors.
vec3 sketchPoint(int sketch, uint index, float offset, float t, Wave wave) {
    sketchWave = wave;
    uint n = index;
    precise float s = offset;
    precise float i = float(n) + s;
    switch (sketch) {
    case 0: return luminousKnot(n, i, t);
    case 1: return luminousDrift(n, i, t);
    case 2: return velvetOrbit(n, i, t);
    case 3: return resonantBloom(n, i, t);
    case 4: return hiddenCurrent(n, i, t);
    case 5: return neonFilament(n, i, t);
    case 6: return echoField(n, i, t);
    case 7: return solarKnot(n, i, t);
    case 8: return glassCurrent(n, i, t);
    case 9: return softSingularity(n, i, t);
    case 10: return spiralChoir(n, i, t);
    case 11: return deepOscillator(n, i, s, t);
    case 12: return particleHymn(n, i, s, t);
    case 13: return gravityScript(n, i, s, t);
    case 14: return elasticCosmos(n, i, s, t);
    case 15: return haloEngine(n, i, s, t);
    case 16: return infinitePetal(n, i, s, t);
    case 17: return electricFern(n, i, s, t);
    case 18: return velvetChaos(n, s, t);
    default: return sixMirrors(n, i, t);
    }
}

// The point of a sketch of `points` points that vertex point `id` (0 … count − 1) stands for:
// id × points / count in whole numbers. The product needs up to 49 bits (ids reach 2.5 million,
// sketches 120 000 points): it is taken whole and divided in doubles, exact below 2^53.
uint sketchIndex(uint id, uint points, uint count) {
    if (points == count || count == 0u) return id;
    uint high;
    uint low;
    umulExtended(id, points, high, low);
    double product = double(high) * 4294967296.0LF + double(low);
    return uint(floor(product / double(count)));
}

// The share of the way to the next point that subdivision `sub` of the frame's `subdivisions`
// places a point of a sketch sampled with `own` subdivisions and `stride`.
float pointOffset(uint sub, uint own, uint subdivisions, float stride) {
    if (own == 0u || subdivisions == 0u) return 0.0;
    return stride * float(sub * own / subdivisions) / float(own);
}

vec3 mixPoint(vec3 a, vec3 b, float t) {
    precise vec3 mixed = a * (1.0 - t) + b * t;
    return mixed;
}

// Point `c` (canvas units round the framing's centre) of index `id` and echo layer `layer`
// with wave `wave`, lifted into the frame's space.
vec3 place(vec2 c, float wave, uint id, uint layer) {
    precise float radius = u.radius;
    precise float reach = u.depth * radius;
    precise float surface = min(u.depth, 1.0);
    precise vec3 plane = vec3(c, 0.0);
    precise float lon = c.x / radius * pi;
    precise float lat = c.y / radius * pi / 2.0;
    precise vec2 lonSC = sinCos(lon);
    precise vec2 latSC = sinCos(lat);
    precise vec3 d = vec3(latSC.y * lonSC.x, latSC.x, latSC.y * lonSC.y);
    precise float longest = max(max(abs(d.x), abs(d.y)), abs(d.z));
    precise vec3 cube = vec3(d.x / longest, d.y / longest, d.z / longest);
    if (u.space == 1) return vec3(c, (float(id) / float(u.count) - 0.5) * 2.0 * reach);
    if (u.space == 2) return vec3(c, (0.5 - float(layer) / (float(max(u.layers, 2u)) - 1.0)) * 2.0 * reach);
    if (u.space == 3) return mixPoint(plane, radius * d, surface);
    if (u.space == 4) {
        precise float size = 0.75 * radius;
        return mixPoint(plane, size * cube, surface);
    }
    if (u.space == 5) {
        precise float ring = 0.62 * radius;
        precise float tube = 0.38 * radius;
        precise vec2 a = sinCos(c.y / radius * pi);
        precise float across = ring + tube * a.y;
        return mixPoint(plane, vec3(across * lonSC.x, tube * a.x, across * lonSC.y), surface);
    }
    if (u.space == 7) {
        uint cell = id % 8u;
        uint axis = cell / 2u;
        precise float side = (cell & 1u) != 0u ? 1.0 : -1.0;
        precise vec4 p = axis == 0u ? vec4(side, cube) : axis == 1u ? vec4(cube.x, side, cube.yz)
               : axis == 2u ? vec4(cube.xy, side, cube.z) : vec4(cube, side);
        precise float size = 0.75 * radius;
        precise float w = 3.0 - p.w;
        return mixPoint(plane, vec3(size * p.x * 2.0 / w, size * p.y * 2.0 / w, size * p.z * 2.0 / w), surface);
    }
    precise vec3 point = vec3(c, wave * reach);
    return point;
}
