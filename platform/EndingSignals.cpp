#include "platform/EndingSignals.h"

#include <signal.h>

namespace EndingSignals {

namespace {

constexpr int named[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,   SIGPIPE, SIGALRM,
                         SIGVTALRM, SIGPROF, SIGIO,   SIGPWR, SIGSTKFLT, SIGXCPU, SIGXFSZ};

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

}  // namespace

bool isEnding(int signal) {
    for (const int each : named)
        if (each == signal) return true;
    return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

void take(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    forEach([&](int signal) { sigaddset(&action.sa_mask, signal); });
    action.sa_flags = SA_RESTART;
    forEach([&](int signal) {
        if (!ignored(signal)) ::sigaction(signal, &action, nullptr);
    });
    ::pthread_sigmask(SIG_UNBLOCK, &action.sa_mask, nullptr);
}

void release() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    forEach([&](int signal) {
        if (!ignored(signal)) ::sigaction(signal, &action, nullptr);
    });
}

}  // namespace EndingSignals
