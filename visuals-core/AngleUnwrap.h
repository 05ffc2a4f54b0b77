#pragma once

#include <cmath>

// The previously drawn angle `previous` moved by whole periods to within half a period of
// `target`, so that a glide from it takes the short way round; the result may lie outside
// the knob's range (350 towards 10 gives −10). A difference of exactly half a period stays.
// The periods are counted in one step in 64-bit floats: the same count as adding one period
// at a time, but without a loop that a huge stored angle would keep turning for ever (in
// float, x + 360 = x once |x| passes about 8.6e9). A NaN on either side leaves `previous`.
inline float unwrapAngle(float previous, float target, float period) {
    double prev = previous;
    const double span = period;
    const double ahead = static_cast<double>(target) - prev;
    if (ahead > span / 2)
        prev += span * std::ceil((ahead - span / 2) / span);
    else if (-ahead > span / 2)
        prev -= span * std::ceil((-ahead - span / 2) / span);
    return static_cast<float>(prev);
}
