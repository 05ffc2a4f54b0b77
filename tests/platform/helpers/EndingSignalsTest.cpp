#include "platform/EndingSignals.h"

#include "fixtures/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

std::atomic<int> lastTaken{0};
void note(int signal) { lastTaken.store(signal); }

sighandler_t handlerOf(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

bool blocked(int signal) {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Has another process send `signal` to this one, and returns once it has come: with `queued`
// through sigqueue(), else through kill(). False when it could not be sent.
bool sentByAnother(int signal, bool queued = false) {
    const pid_t receiver = ::getpid();
    const pid_t sender = Fixtures::forkChild([&]() -> int {
        if (queued) return ::sigqueue(receiver, signal, sigval{}) == 0 ? 0 : 1;
        return ::kill(receiver, signal) == 0 ? 0 : 1;
    });
    int status = 0;
    return sender > 0 && ::waitpid(sender, &status, 0) == sender && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `body` in a child and expects it to end with status 0; its status says which check failed.
template <typename Body>
void expectChildPasses(Body body) {
    const pid_t child = Fixtures::forkChild(body);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

// Taken: what a user, a supervisor, a session or a limit sends, also when the launcher left it
// blocked; left alone: what the program was started ignoring, the faults a thread raises on
// itself and the signals whose default ends nothing. Each case runs in a child of its own, whose
// dispositions and mask the case may change; another process sends it the signal. The release
// gives each its default action back, but SIGPIPE, which then ends nothing, and a later take
// takes it again.
TEST(EndingSignals, TakesWhatWouldEndTheProgramFromOutsideAndNothingElse) {
    struct Case {
        const char* name;
        int signal;
        bool ending;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, true},   {"SIGHUP", SIGHUP, true},       {"SIGINT", SIGINT, true},
        {"SIGQUIT", SIGQUIT, true},   {"SIGUSR1", SIGUSR1, true},     {"SIGUSR2", SIGUSR2, true},
        {"SIGPIPE", SIGPIPE, true},   {"SIGALRM", SIGALRM, true},     {"SIGXCPU", SIGXCPU, true},
        {"SIGRTMIN", SIGRTMIN, true}, {"SIGRTMAX", SIGRTMAX, true},   {"SIGSEGV", SIGSEGV, false},
        {"SIGABRT", SIGABRT, false},  {"SIGCHLD", SIGCHLD, false},    {"SIGWINCH", SIGWINCH, false},
        {"SIGTSTP", SIGTSTP, false},  {"SIGCONT", SIGCONT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EndingSignals::isEnding(c.signal), c.ending);
        expectChildPasses([&]() -> int {
            sigset_t launcher;
            sigemptyset(&launcher);
            sigaddset(&launcher, c.signal);
            ::pthread_sigmask(SIG_BLOCK, &launcher, nullptr);
            const sighandler_t before = handlerOf(c.signal);
            EndingSignals::take(&note);
            if (!c.ending) return handlerOf(c.signal) == before && blocked(c.signal) ? 0 : 1;
            if (handlerOf(c.signal) == SIG_DFL || handlerOf(c.signal) == SIG_IGN) return 2;
            if (blocked(c.signal)) return 3;
            if (!sentByAnother(c.signal) || lastTaken.load() != c.signal) return 4;
            EndingSignals::release();
            if (c.signal != SIGPIPE) return handlerOf(c.signal) == SIG_DFL ? 0 : 5;
            lastTaken.store(0);
            if (!sentByAnother(c.signal) || lastTaken.load() != 0) return 6;
            EndingSignals::take(&note);
            return sentByAnother(c.signal) && lastTaken.load() == c.signal ? 0 : 7;
        });
    }
}

// `nohup` starts a program with SIGHUP ignored, a shell a script's background jobs with SIGINT
// and SIGQUIT: they stay ignored while the others are taken, and after the release.
TEST(EndingSignals, ASignalIgnoredFromTheStartStaysIgnored) {
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal);
        expectChildPasses([&]() -> int {
            ::signal(signal, SIG_IGN);
            EndingSignals::take(&note);
            if (handlerOf(signal) != SIG_IGN || handlerOf(SIGTERM) == SIG_DFL) return 1;
            EndingSignals::release();
            return handlerOf(signal) == SIG_IGN && handlerOf(SIGTERM) == SIG_DFL ? 0 : 2;
        });
    }
}

// A write to a pipe or a socket whose reader has gone fails with EPIPE, from any thread, and the
// SIGPIPE the kernel raises with it reaches no handler: nothing ends. One another process sends,
// by kill() or sigqueue(), is taken as every other ending signal.
TEST(EndingSignals, AWriteToAReaderThatWentAwayIsThatWritesErrorNotAnEnd) {
    expectChildPasses([]() -> int {
        EndingSignals::take(&note);
        const auto writeToNobody = [](bool socket) {
            int ends[2];
            if ((socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends)) != 0) return 0;
            ::close(ends[0]);
            const ssize_t written = ::write(ends[1], "x", 1);
            const int error = errno;
            ::close(ends[1]);
            return written < 0 ? error : 0;
        };
        if (writeToNobody(false) != EPIPE) return 1;
        if (writeToNobody(true) != EPIPE) return 2;
        int fromAnotherThread = 0;
        std::thread([&] { fromAnotherThread = writeToNobody(false); }).join();
        if (fromAnotherThread != EPIPE) return 3;
        if (lastTaken.load() != 0) return 4;
        if (!sentByAnother(SIGPIPE) || lastTaken.exchange(0) != SIGPIPE) return 5;
        if (!sentByAnother(SIGPIPE, true) || lastTaken.exchange(0) != SIGPIPE) return 6;
        return 0;
    });
}

// Who sent it, as the handler learns it: a SIGPIPE is the writer's own error when the kernel
// raised it (as sent by this very process) and an end when another process sent it; every
// other ending signal ends the program whoever sent it.
TEST(EndingSignals, OnlyASigpipeThisProcessRaisedItselfIsPassedOver) {
    struct Case {
        const char* name;
        int signal;
        int code;
        bool fromHere;
        bool ends;
    };
    const Case cases[] = {
        {"SIGPIPE a write raised", SIGPIPE, SI_USER, true, false},
        {"SIGPIPE raise() sent", SIGPIPE, SI_TKILL, true, false},
        {"SIGPIPE of kill() from another process", SIGPIPE, SI_USER, false, true},
        {"SIGPIPE of sigqueue() from another process", SIGPIPE, SI_QUEUE, false, true},
        {"SIGPIPE of tgkill() from another process", SIGPIPE, SI_TKILL, false, true},
        {"SIGPIPE the kernel sent", SIGPIPE, SI_KERNEL, false, false},
        {"SIGTERM from here", SIGTERM, SI_USER, true, true},
        {"SIGTERM from another process", SIGTERM, SI_USER, false, true},
        {"SIGHUP the kernel sent", SIGHUP, SI_KERNEL, false, true},
        {"SIGSEGV", SIGSEGV, SI_KERNEL, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        siginfo_t info{};
        info.si_signo = c.signal;
        info.si_code = c.code;
        info.si_pid = c.fromHere ? ::getpid() : (c.code == SI_KERNEL ? 0 : ::getpid() + 1);
        EXPECT_EQ(EndingSignals::endsTheProgram(c.signal, info), c.ends);
    }
}
