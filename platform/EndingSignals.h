#pragma once

#include <csignal>

// The signals whose default action ends a process and that reach it from outside: sent by a
// user (kill, a terminal's Ctrl+C and Ctrl+\), a supervisor, a session or the kernel's limits
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF,
// SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU, SIGXFSZ and the real-time signals). The faults a thread
// raises on itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are not among
// them: the process cannot end in order after one, and the sanitizers' handlers keep them.
//
// The programs take them so that whatever ends them leaves through their own end, which
// closes their JACK clients first: a client that goes without its close stalls every other
// client of a JACK server that waits for each (--sync) for seconds. Only system calls, so they
// may run before the C++ runtime and the shared libraries have initialised.
//
// A write to a pipe or socket whose reader has gone is an error of that write (EPIPE), which
// its writer handles, never an end: the SIGPIPE the kernel raises with it (on the writing
// thread, before the write returns, as if the process had sent it to itself with kill()) is
// passed over. A SIGPIPE another process sends (kill, sigqueue, tgkill) ends the program as
// the others do.
namespace EndingSignals {

// Whether `signal` is one of them.
bool isEnding(int signal);

// Whether `signal`, delivered with `info`, asks for the program's end: every ending signal
// does, but a SIGPIPE only when another process sent it (kill, sigqueue or tgkill, its own id
// in `info`), not the one the kernel raises with a write of this process to a reader that has
// gone (SI_USER and this process's id), nor one this process sent itself. Async-signal-safe.
bool endsTheProgram(int signal, const siginfo_t& info);

// Installs `handler` (run with the others blocked, and restarting interrupted calls) for each
// of them that is not ignored, called for each that `endsTheProgram`: one the program was
// started ignoring stays ignored, as in any program run from a terminal (`nohup` ignores
// SIGHUP, a shell SIGINT and SIGQUIT for a script's background jobs). Unblocks them in the
// calling thread, whose mask the threads it starts later inherit: a launcher that left them
// blocked would otherwise hold them pending for good. One handler at a time, for the process.
void take(void (*handler)(int));

// Gives each of them that is not ignored its default action again, but SIGPIPE, which from
// then on reaches no handler and ends nothing: the writes of a program on its way out to a
// reader that has gone fail with EPIPE, as before. A later `take` takes it again.
void release();

}  // namespace EndingSignals
