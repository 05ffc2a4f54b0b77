#include "app/shell/QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGHUP, SIGINT};

// The write end is used by the handler, the read end by the notifier. Made once and kept for
// the whole run, so that a signal that comes between two QuitSignals objects is kept too.
int pipeEnds[2] = {-1, -1};

// Whether `signal` is ignored now: as the program was started with it (nohup ignores SIGHUP, a
// shell SIGINT for a script's background jobs), which stays so for the whole run.
bool ignored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void QuitSignals::install() {
    if (pipeEnds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) return;
    struct sigaction action {};
    action.sa_handler = &QuitSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled)
        if (!ignored(signal)) ::sigaction(signal, &action, nullptr);
}

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
    install();
    if (pipeEnds[1] < 0) return;
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::received);
}

QuitSignals::~QuitSignals() {
    for (const int signal : handled)
        if (!ignored(signal)) std::signal(signal, SIG_DFL);
    delete notifier_;
}

void QuitSignals::handle(int signal) {
    // Only async-signal-safe calls here.
    const char byte = char(signal);
    if (pipeEnds[0] >= 0) (void)!::send(pipeEnds[0], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void QuitSignals::received() {
    char bytes[16];
    while (::read(pipeEnds[1], bytes, sizeof bytes) > 0) {
    }
    if (quit_) quit_();
}
