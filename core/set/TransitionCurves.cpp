#include "set/TransitionCurves.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace TransitionCurves {

namespace {

constexpr double pi = 3.141592653589793;

double clamp01(double v) { return v < 0 ? 0 : (v < 1 ? v : 1); }

double asBar(std::int64_t bars) { return static_cast<double>(bars); }

// The swap bars a transition has, each with the gain it acts on, low first; at most three,
// kept on the stack so the audio thread never allocates.
struct BandSwap {
    double bar = 0;
    float MixGains::*gain = &MixGains::low;
};
struct BandSwapList {
    std::array<BandSwap, 3> swaps{};
    std::size_t count = 0;
};

BandSwapList bandSwaps(const PlacedEntry& entry) {
    BandSwapList list;
    const auto add = [&list](const std::optional<std::int64_t>& bar, float MixGains::*gain) {
        if (bar) list.swaps[list.count++] = BandSwap{asBar(*bar), gain};
    };
    add(entry.bassSwapBar, &MixGains::low);
    add(entry.midSwapBar, &MixGains::mid);
    add(entry.highSwapBar, &MixGains::high);
    return list;
}

// Progress through a fade of `length` bars that starts at `start`; a fade shorter than one
// bar is a step at its start.
double fadeProgress(double bar, double start, std::int64_t length) {
    if (length < 1) return bar >= start ? 1 : 0;
    return clamp01((bar - start) / asBar(length));
}

// A band ramps over one beat (a quarter bar) from its swap bar on.
double swapRamp(double bar, double swapStart) { return clamp01((bar - swapStart) * 4); }

}  // namespace

MixGains gains(const PlacedEntry& entry, const PlacedEntry* next, double bar) noexcept {
    MixGains g;
    const double start = asBar(entry.startBar);
    if (entry.overlapBars >= 1 && bar < start + asBar(entry.overlapBars)) {
        const double p = fadeProgress(bar, start, entry.fadeInBars);
        g.volume = static_cast<float>(std::sin((p * pi) * 0.5));
        const BandSwapList swaps = bandSwaps(entry);
        for (std::size_t i = 0; i < swaps.count; ++i) {
            g.*(swaps.swaps[i].gain) *= static_cast<float>(swapRamp(bar, start + swaps.swaps[i].bar));
        }
    }
    if (next != nullptr && next->overlapBars >= 1 && bar >= asBar(next->startBar)) {
        const double nextStart = asBar(next->startBar);
        // The fade-out ends with the transition.
        const double fadeStart = nextStart + asBar(next->overlapBars) - asBar(next->fadeOutBars);
        const double q = fadeProgress(bar, fadeStart, next->fadeOutBars);
        g.volume *= static_cast<float>(std::cos((q * pi) * 0.5));
        const BandSwapList swaps = bandSwaps(*next);
        for (std::size_t i = 0; i < swaps.count; ++i) {
            g.*(swaps.swaps[i].gain) *= static_cast<float>(1 - swapRamp(bar, nextStart + swaps.swaps[i].bar));
        }
    }
    return g;
}

std::pair<float, float> levels(const PlacedEntry& entry, const PlacedEntry* next, double bar) noexcept {
    const MixGains g = gains(entry, next, bar);
    return {g.volume, g.low};
}

}  // namespace TransitionCurves
