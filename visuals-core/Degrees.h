#pragma once

// Degrees become radians with π as the 32-bit float 3.1415925 (rounded down), as the
// renderers' shaders do, so that the model and the GPU agree on every angle.
inline constexpr float pi32 = 3.1415925f;

// degrees × π / 180, in 32-bit floats.
inline constexpr float radians(float degrees) { return degrees * pi32 / 180; }
