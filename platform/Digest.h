#pragma once

#include <string>
#include <string_view>

namespace Digest {

// Sets the crypto library up so that it never tears itself down at exit: background analyses
// still hashing file names while the program exits would otherwise run into a library that an
// exit handler has just freed. The library is set up only once, by whichever use comes first
// (the telemetry's HTTP client sets it up too), so a program calls this before anything else
// uses it. Digests call it themselves; any number of calls, from any thread.
void prepareLibrary();

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace Digest
