#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Starting and ending other programs: the application launches the engine with it and ends an
// engine that stopped answering. No shell is ever involved.
namespace Processes {

// A process that this one launched, or confirmed as the peer of a connection, held so that no
// other process is ever reached in its place: the system gives a process's id to a new process
// once the old one has been reaped, within seconds on a busy machine, so nothing here signals
// a bare id. A launched process is reaped only under the lock its signals take; a confirmed
// peer is held by a pidfd. Any thread.
class Process {
public:
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Its process id (for comparison and display only).
    pid_t id() const;
    // True once it has ended.
    bool isGone() const;
    // Waits at most `seconds` for its end; true when it has ended.
    bool waitGone(double seconds) const;
    // True while it is stopped (SIGSTOP or a terminal's stop).
    bool isStopped() const;
    // Lets it run again when it is stopped (SIGCONT); nothing once it has ended.
    void resume() const;
    // Asks it to end (SIGTERM, and SIGCONT, so that a stopped process acts on it too), then
    // ends it (SIGKILL) when it has not ended after `graceSeconds`, and waits up to
    // `graceSeconds` more. True when it has ended.
    bool end(double graceSeconds) const;

    struct State;
    explicit Process(std::shared_ptr<State> state);

private:
    // Sends `signal` unless it has ended.
    void signal(int signal) const;

    std::shared_ptr<State> state_;
};

// Starts the program at `program` with exactly `arguments` as its argument vector (the
// program name first) and this process's environment, as the leader of a new process group in
// this process's session (and so its scheduling group), so it outlives this process and no
// signal of this process's terminal or group reaches it; SIGTTOU stays blocked in it.
// Its standard input and output are /dev/null; it shares this process's standard error and
// inherits no other descriptor. A background thread reaps it when it ends, so no zombie is
// left. Returns the launched process.
// Throws std::system_error (generic category) with the error of the failed start, such as
// ENOENT for a missing program or EACCES for one that may not be run.
std::shared_ptr<Process> launchDetached(const std::string& program, const std::vector<std::string>& arguments);

// A program started by `launchWorker`, and this process's end of the connection to it.
struct Worker {
    std::shared_ptr<Process> process;
    int connection = -1;  // a stream socket, close-on-exec; the caller closes it
};

// Starts the program at `program` with exactly `arguments` (the program name first) and this
// process's environment, as the leader of a session of its own, so it is a scheduling group of
// its own where the kernel groups sessions (autogroups): the work it does never takes its turn
// as this process's. Its standard input is one end of a stream socket pair (both ways), whose
// other end is returned; it shares this process's standard output and error, so a stray line
// it prints never reaches the connection, and inherits no other descriptor.
// Its signal mask is empty; the signals this process ignores, it ignores too. A background thread
// reaps it when it ends. Throws std::system_error as `launchDetached` does.
Worker launchWorker(const std::string& program, const std::vector<std::string>& arguments);

// The process `pid` of this very user (effective uid), held as the one that `stillThere`
// vouches for: `stillThere` is asked once the process is held and says whether the process
// this caller means still exists (a connection to it still open, say), so that a process
// that took over the id of one that ended is never held. None when it is not there, not this
// user's, or cannot be held.
std::shared_ptr<Process> confirm(pid_t pid, const std::function<bool()>& stillThere);

// True when process `pid` no longer runs: there is none, or it has ended and only waits to be
// reaped by its parent. Only for looking: never signal what this names.
bool isGone(pid_t pid);

// True while process `pid` exists and runs or waits as usual: neither stopped (SIGSTOP, a
// terminal's stop, a debugger's) nor ended. Only for looking: never signal what this names.
bool runs(pid_t pid);

}  // namespace Processes
