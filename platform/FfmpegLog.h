#pragma once

// Keeps the audio library's own diagnostics about odd or damaged files off the user's terminal;
// the layers over it report failures through exceptions instead. Safe to call from any thread,
// any number of times.
void quietFfmpegLog();
