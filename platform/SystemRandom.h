#pragma once

#include <cstddef>
#include <cstdint>

// Bytes from the kernel's random source (getrandom), for identifiers, names and stream
// parameters that must not be guessed. Waits until the source is ready; throws
// std::system_error if it cannot be read. Safe from any thread.
namespace SystemRandom {

void fill(void* bytes, std::size_t count);

// A uniformly random 32-bit number.
std::uint32_t uint32();

}  // namespace SystemRandom
