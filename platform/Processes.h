#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starting and ending other programs: the application launches the engine with it and ends an
// engine that stopped answering. No shell is ever involved.
namespace Processes {

// Starts the program at `program` with exactly `arguments` as its argument vector (the
// program name first) and this process's environment, as the leader of a new session, so
// it outlives this process and no signal of this process's terminal or group reaches it.
// Its standard input and output are /dev/null; it shares this process's standard error and
// inherits no other descriptor. A background thread reaps it when it ends, so no zombie is
// left. Returns its process id.
// Throws std::system_error (generic category) with the error of the failed start, such as
// ENOENT for a missing program or EACCES for one that may not be run.
pid_t launchDetached(const std::string& program, const std::vector<std::string>& arguments);

// True when process `pid` no longer runs: there is none, or it has ended and only waits to be
// reaped by its parent.
bool isGone(pid_t pid);

// Ends process `pid`: SIGTERM, then SIGKILL when it still runs after `graceSeconds`, then
// waits up to `graceSeconds` more. Only a process running as this very user (effective uid) is touched;
// true when the process is gone at the end.
bool end(pid_t pid, double graceSeconds);

}  // namespace Processes
