#pragma once

#include <cstdint>

// The feed: the one-way stream from the engine to whoever draws pictures to the music.
namespace Feed {

// The feed protocol version the engine announces and a reader accepts (2: the show's changes
// travel as changes).
inline constexpr std::int64_t version = 2;

}  // namespace Feed
