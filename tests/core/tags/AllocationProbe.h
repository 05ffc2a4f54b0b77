#pragma once

#include <cstddef>

// Watches the sizes of heap allocations made through operator new in this test program, so a
// test can check that sizes read from a file never turn into allocations larger than the
// file itself.
namespace AllocationProbe {

// Starts recording; the largest request seen so far is forgotten.
void start();

// The largest single request since `start`, and stops recording.
std::size_t stop();

}  // namespace AllocationProbe
