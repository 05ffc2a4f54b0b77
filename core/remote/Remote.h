#pragma once

#include <cstdint>

// The phone remote's data-channel protocol as a whole.
namespace Remote {

// The protocol version the application speaks on the "control" channel; it travels in the
// hello event, never in a command.
inline constexpr std::int64_t version = 3;

}  // namespace Remote
