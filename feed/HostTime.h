#pragma once

#include <cstdint>

// The host clock both programs time-stamp states and playheads with: the monotonic clock
// (CLOCK_MONOTONIC), counted in ticks of one nanosecond and read as seconds. Stateless; no
// allocation and no lock, so render and MIDI threads may call it.
namespace HostTime {

// The current host time in seconds.
double now();

// Host ticks as seconds.
double seconds(std::uint64_t ticks);

// Seconds as host ticks, truncated; a negative or NaN argument counts as 0 s and one beyond
// the tick range gives the largest tick count.
std::uint64_t ticks(double seconds);

}  // namespace HostTime
