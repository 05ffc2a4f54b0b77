#include "app/shell/QuitSignals.h"

#include "platform/EndingSignals.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end is used by the handler, the read end by the notifier. Made once and kept for
// the whole run, so that a signal that comes between two QuitSignals objects is kept too.
int pipeEnds[2] = {-1, -1};

}  // namespace

void QuitSignals::install() {
    if (pipeEnds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) return;
    EndingSignals::take(&QuitSignals::handle);
}

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
    install();
    if (pipeEnds[1] < 0) return;
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::received);
}

QuitSignals::~QuitSignals() {
    EndingSignals::release();
    delete notifier_;
}

void QuitSignals::handle(int signal) {
    // Only async-signal-safe calls here, and errno as it was: the signal may come between a
    // call and its caller's reading of errno.
    const int saved = errno;
    const char byte = char(signal);
    if (pipeEnds[0] >= 0) (void)!::send(pipeEnds[0], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    errno = saved;
}

void QuitSignals::received() {
    char bytes[16];
    while (::read(pipeEnds[1], bytes, sizeof bytes) > 0) {
    }
    if (quit_) quit_();
}
