#include "platform/EndingSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace EndingSignals {

namespace {

constexpr int named[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,   SIGPIPE, SIGALRM,
                         SIGVTALRM, SIGPROF, SIGIO,   SIGPWR, SIGSTKFLT, SIGXCPU, SIGXFSZ};

// The program's handler, which `passOn` calls; none once released.
std::atomic<void (*)(int)> taken{nullptr};
static_assert(std::atomic<void (*)(int)>::is_always_lock_free);

// Calls `each` with every ending signal.
template <typename Each>
void forEach(Each each) {
    for (const int signal : named) each(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

bool ignored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void passOn(int signal, siginfo_t* info, void*) {
    if (!endsTheProgram(signal, *info)) return;
    if (void (*handler)(int) = taken.load()) handler(signal);
}

}  // namespace

bool isEnding(int signal) {
    for (const int each : named)
        if (each == signal) return true;
    return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

bool endsTheProgram(int signal, const siginfo_t& info) {
    if (!isEnding(signal)) return false;
    if (signal != SIGPIPE) return true;
    // The kernel raises it for a write as if the writer had sent it to itself: SI_USER and this
    // process's id. Only kill(), sigqueue() and tgkill() of another process name another one.
    const bool sent = info.si_code == SI_USER || info.si_code == SI_QUEUE || info.si_code == SI_TKILL;
    return sent && info.si_pid != ::getpid();
}

void take(void (*handler)(int)) {
    taken.store(handler);
    struct sigaction action {};
    action.sa_sigaction = &passOn;
    sigemptyset(&action.sa_mask);
    forEach([&](int signal) { sigaddset(&action.sa_mask, signal); });
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    forEach([&](int signal) {
        if (!ignored(signal)) ::sigaction(signal, &action, nullptr);
    });
    ::pthread_sigmask(SIG_UNBLOCK, &action.sa_mask, nullptr);
}

void release() {
    taken.store(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    forEach([&](int signal) {
        if (signal != SIGPIPE && !ignored(signal)) ::sigaction(signal, &action, nullptr);
    });
}

}  // namespace EndingSignals
