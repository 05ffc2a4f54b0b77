/*
 * Per-frame energies, a rank picked from unsorted values and a paging hint for large buffers; the
 * functions share no state and can be called in any order.
 */
#include "analysis/DSP.h"

#include <sys/mman.h>

#include <cstdint>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace DSP {

std::vector<float> frameEnergy(std::span<const float> signal, int hop) {
    if (hop <= 0) {
        std::fprintf(stderr, "DSP::frameEnergy: hop must be positive, got %d\n", hop);
        std::abort();
    }
    const std::size_t frameLength = static_cast<std::size_t>(hop);
    const std::size_t frames = signal.size() / frameLength;
    std::vector<float> energy(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = signal.data() + i * frameLength;
        double sum = 0;
        for (std::size_t n = 0; n < frameLength; ++n) sum += double(frame[n]) * double(frame[n]);
        energy[i] = static_cast<float>(sum / double(frameLength));
    }
    return energy;
}

float percentile(std::span<const float> values, double p) {
    if (values.empty()) return 0;
    const double last = double(values.size() - 1);
    // With 5 values and p = 0.95, 0.95 · 4 = 3.8 rounds to index 4, the largest. The clamp keeps a
    // p outside 0 to 1 from indexing past the array.
    const double index = std::clamp(std::round(p * last), 0.0, last);
    std::vector<float> sorted(values.begin(), values.end());
    const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(index);
    // Puts only the wanted rank in place, which is cheaper than a full sort.
    std::nth_element(sorted.begin(), nth, sorted.end());
    return *nth;
}

void adviseHugePages(const std::vector<float>& reserved) {
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(reserved.data());
    // Rounds the start up and the end down to 2 MiB, so the hint covers whole huge pages inside
    // the buffer: storage from 1 to 5 MiB gives 2 to 4 MiB.
    const auto begin = (first + hugePage - 1) & ~(hugePage - 1);
    const auto end = (first + reserved.capacity() * sizeof(float)) & ~(hugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace DSP
