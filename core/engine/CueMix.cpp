/*
 * Splits a squared level by cosine and sine: level 0.5, mix 0.5 gives about 0.177 twice.
 */
#include "engine/CueMix.h"

#include <cmath>

CueMix::Gains CueMix::gains(double level, double mix) {
    const double scale = level * level;
    return {static_cast<float>(scale * std::cos(mix * M_PI / 2)), static_cast<float>(scale * std::sin(mix * M_PI / 2))};
}
