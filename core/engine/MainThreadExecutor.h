#pragma once

#include <functional>

// Runs a job on the application's main thread, later and in the order jobs were handed in
// (in the application: a queued call on the Qt event loop). MIDI input and set-up changes
// reach their owners only through one of these, never on a MIDI thread.
using MainThreadExecutor = std::function<void(std::function<void()>)>;
