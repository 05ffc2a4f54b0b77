#pragma once

#include <string>

// Keeps the audio library's own diagnostics about odd or damaged files off the user's terminal;
// the layers over it report failures through exceptions instead. Safe to call from any thread,
// any number of times.
void quietFfmpegLog();

// The audio library's message for one of its negative error codes.
std::string ffmpegErrorText(int code);
