#pragma once

#include <span>
#include <vector>

// Small numeric helpers shared by the analysis steps. Pure functions on 32-bit float arrays;
// safe on any thread.
namespace DSP {

// The mean square of each whole frame of `hop` samples: ⌊count ÷ hop⌋ values, value i over
// samples i·hop … i·hop + hop − 1. A trailing partial frame is dropped. `hop` must be positive.
std::vector<float> frameEnergy(std::span<const float> signal, int hop);

// The nearest-rank percentile: the element at index p·(count − 1), rounded half away from zero
// and clamped into the array, of an ascending sorted copy. No interpolation between neighbours.
// 0 for an empty array. `p` is a fraction from 0 to 1.
float percentile(std::span<const float> values, double p);

// Asks for transparent huge pages for the reserved, not yet written storage of a whole-track
// buffer. A track's samples are tens of megabytes of fresh memory, and faulting it in page by
// page cost more than the work done on it; only a hint, so nothing changes without them.
void adviseHugePages(const std::vector<float>& reserved);

}  // namespace DSP
