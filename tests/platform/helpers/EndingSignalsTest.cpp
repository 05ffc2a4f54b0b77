#include "platform/EndingSignals.h"

#include "fixtures/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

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

}  // namespace

// Taken: what a user, a supervisor, a session or a limit sends, also when the launcher left it
// blocked; left alone: what the program was started ignoring, the faults a thread raises on
// itself and the signals whose default ends nothing. Each case runs in a child of its own, whose
// dispositions and mask the case may change; the child's status says which check failed.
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
        const pid_t child = Fixtures::forkChild([&]() -> int {
            sigset_t launcher;
            sigemptyset(&launcher);
            sigaddset(&launcher, c.signal);
            ::pthread_sigmask(SIG_BLOCK, &launcher, nullptr);
            const sighandler_t before = handlerOf(c.signal);
            EndingSignals::take(&note);
            if (!c.ending) return handlerOf(c.signal) == before && blocked(c.signal) ? 0 : 1;
            if (handlerOf(c.signal) != &note) return 2;
            if (blocked(c.signal)) return 3;
            if (::kill(::getpid(), c.signal) != 0 || lastTaken.load() != c.signal) return 4;
            EndingSignals::release();
            return handlerOf(c.signal) == SIG_DFL ? 0 : 5;
        });
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// `nohup` starts a program with SIGHUP ignored, a shell a script's background jobs with SIGINT
// and SIGQUIT: they stay ignored while the others are taken, and after the release.
TEST(EndingSignals, ASignalIgnoredFromTheStartStaysIgnored) {
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal);
        const pid_t child = Fixtures::forkChild([&]() -> int {
            ::signal(signal, SIG_IGN);
            EndingSignals::take(&note);
            if (handlerOf(signal) != SIG_IGN || handlerOf(SIGTERM) != &note) return 1;
            EndingSignals::release();
            return handlerOf(signal) == SIG_IGN && handlerOf(SIGTERM) == SIG_DFL ? 0 : 2;
        });
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
