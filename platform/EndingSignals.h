#pragma once

#include <csignal>

// The signals whose default action ends a process and that reach it from outside: sent by a
// user (kill, a terminal's Ctrl+C and Ctrl+\), a supervisor, a session or the kernel's limits
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF,
// SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU, SIGXFSZ and the real-time signals). The faults a thread
// raises on itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are not among
// them: the process cannot end in order after one, and the sanitizers' handlers keep them.
//
// Both programs take them so that whatever ends them leaves through their own end, which
// closes their JACK clients first: a client that goes without its close stalls every other
// client of a JACK server that waits for each (--sync) for seconds. Only system calls, so they
// may run before the C++ runtime and the shared libraries have initialised.
namespace EndingSignals {

// Whether `signal` is one of them.
bool isEnding(int signal);

// Installs `handler` (run with the others blocked, and restarting interrupted calls) for each
// of them that is not ignored: one the program was started ignoring stays ignored, as in any
// program run from a terminal (`nohup` ignores SIGHUP, a shell SIGINT and SIGQUIT for a
// script's background jobs). Unblocks them in the calling thread, whose mask the threads it
// starts later inherit: a launcher that left them blocked would otherwise hold them pending
// for good.
void take(void (*handler)(int));

// Gives each of them that is not ignored its default action again.
void release();

}  // namespace EndingSignals
