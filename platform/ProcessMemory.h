#pragma once

#include <cstddef>

// How a long-running process hands memory back to the system.
namespace ProcessMemory {

// Blocks of at least this many bytes are mapped on their own.
inline constexpr std::size_t largeBlockBytes = std::size_t(4) << 20;

// From now on every block of `largeBlockBytes` or more gets a mapping of its own, which freeing
// it gives back to the system at once. By default the allocator raises that bound to the size of
// each large block freed, so that after the first decoded file is dropped, later ones of the same
// size come from the heap; a file freed from the middle of the heap stays resident, and a process
// that decodes file after file for hours keeps growing. Once, at start-up. False when the
// allocator refused.
bool mapLargeBlocksApart();

// Free space at the top of one of the allocator's heaps that goes back to the system at once.
inline constexpr std::size_t heapTopTrimBytes = std::size_t(64) << 10;

// From now on, once `heapTopTrimBytes` or more lie free at the top of one of the allocator's
// heaps, all of it goes back to the system. By default the allocator keeps up to 256 kB free at
// the top of each heap, and `returnFreedMemory` does not reach the tops of the heaps it makes for
// threads (up to eight per processor, one for each thread that allocates while the others
// still hold theirs): a program whose short-lived threads land on heap after heap, as each phone
// session's dozen do, keeps a few hundred kB more with each heap reached. Once, at start-up.
// False when the allocator refused.
bool giveBackHeapTops();

// Hands the pages of memory freed so far back to the system, from every part of the allocator
// (each thread that allocated may have left freed blocks in a part of its own, which the
// allocator otherwise keeps for later). Walks all of them, which takes milliseconds to a tenth
// of a second after a burst of work on many threads: call it once the burst is over, off
// threads that must stay responsive. True when something was handed back.
bool returnFreedMemory();

// The calling process's resident memory in bytes (0 when it cannot be read).
std::size_t residentBytes();

}  // namespace ProcessMemory
