/*
 * Places an amplitude within a decibel window as a share of 0 … 1.
 */
#include "visuals-core/AudioDrive.h"

#include <cmath>

namespace AudioDrive {

double loudness(double level, ClosedRange<double> decibels) {
    // Negated so that a NaN level gives 0 too.
    if (!(level > 0)) return 0;
    const double db = 20 * std::log10(level / 0.707);
    const double share = (db - decibels.lowerBound) / decibels.width();
    if (share <= 0) return 0;
    if (share > 1) return 1;
    return share;
}

}  // namespace AudioDrive
