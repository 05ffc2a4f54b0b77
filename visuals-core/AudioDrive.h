#pragma once

#include "visuals-core/ClosedRange.h"

// How a band's level becomes a signal of 0 … 1.
namespace AudioDrive {

// The loudness of linear amplitude `level` within the decibel window `decibels` (0 dB being
// an amplitude of 0.707): 0 at or below the window's lower end and for a level of 0 or less,
// 1 at or above its upper end, linear in decibels between.
double loudness(double level, ClosedRange<double> decibels);

}  // namespace AudioDrive
