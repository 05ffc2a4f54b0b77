#pragma once

#include <cstddef>
#include <functional>

// The main-thread executor: how code on other threads hands a job to the program's main
// thread (device and MIDI set-up notifications are delivered there).
//
// A program with an event loop installs a poster that queues the job on that loop. Without
// one, jobs wait in a process-wide queue until the main thread calls runPending(); the
// engine and the tests work that way. Thread-safe.
namespace MainThread {

using Job = std::function<void()>;

// Replaces the poster; an empty function goes back to the built-in queue. When this returns,
// no thread is still inside the previous poster. A poster only queues the job: it must not
// run it or post from inside.
void setPoster(std::function<void(Job)> poster);

// Any thread: runs `job` on the main thread later, never inside this call.
void post(Job job);

// Main thread: runs the jobs queued so far (and any they queue themselves) and returns how
// many ran. Only the built-in queue is drained here.
std::size_t runPending();

}  // namespace MainThread
