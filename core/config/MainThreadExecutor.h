#pragma once

#include <functional>

// Runs a job on the application's main thread, later and in the order jobs were handed in.
// MIDI input and set-up changes reach their owners only through one of these, never on a
// MIDI thread. The program's own is MainThread::post; tests pass their own queue.
using MainThreadExecutor = std::function<void(std::function<void()>)>;
