#pragma once

// Runs a piece of a test in a child forked from the test's process, each call it makes
// bounded: the child says which call it is about to make, and a call that crashes the child,
// or that does not return within `callSeconds`, ends the run with that call named, instead of
// crashing or hanging the suite. The child sees the test's objects as they were at the fork
// and changes nothing of the test's own; what it finds wrong and what it reports come back
// through memory shared with the test. A forked child of a program with threads may only end
// with `_exit` (`Fixtures::forkChild`): it never returns into the test.

#include "fixtures/ChildProcess.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace AppTest {

// The child's side: what it is doing, what it found wrong, what it reports.
class CallLog {
public:
    // Says the call about to be made (kept until the next one).
    void call(const QString& what) { call(what.toUtf8().constData()); }
    void call(const char* what) {
        std::snprintf(current_, sizeof current_, "%s", what);
        calls_.fetch_add(1, std::memory_order_release);
    }
    // A wrong answer: the run goes on, the case fails.
    void fail(const QString& what) { append(failures_, failureBytes_, sizeof failures_, what + QLatin1Char('\n')); }
    // A line for the test to look at afterwards.
    void report(const QString& line) { append(reports_, reportBytes_, sizeof reports_, line + QLatin1Char('\n')); }

    std::uint64_t calls() const { return calls_.load(std::memory_order_acquire); }
    std::string current() const { return std::string(current_, strnlen(current_, sizeof current_)); }
    std::string failures() const { return std::string(failures_, failureBytes_.load()); }
    std::string reports() const { return std::string(reports_, reportBytes_.load()); }

private:
    static void append(char* buffer, std::atomic<std::size_t>& used, std::size_t size, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        const std::size_t at = used.load();
        const std::size_t room = size - at;
        const std::size_t taken = std::min<std::size_t>(room, std::size_t(bytes.size()));
        std::memcpy(buffer + at, bytes.constData(), taken);
        used.store(at + taken);
    }

    std::atomic<std::uint64_t> calls_{0};
    char current_[2048]{};
    std::atomic<std::size_t> failureBytes_{0};
    char failures_[256 * 1024]{};
    std::atomic<std::size_t> reportBytes_{0};
    char reports_[2 * 1024 * 1024]{};
};

struct BoundedRun {
    // Empty when every call answered in time and the child ended normally; else what happened,
    // naming the call.
    std::string fault;
    // What the child found wrong, a line each.
    std::vector<std::string> failures;
    // What it reported, a line each.
    std::vector<std::string> reports;
    std::uint64_t calls = 0;
};

namespace BoundedChildDetail {

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace BoundedChildDetail

// Runs `body` in a forked child, each of its calls (as it logs them) bounded by `callSeconds`.
inline BoundedRun runBounded(const std::function<void(CallLog&)>& body, double callSeconds = 30) {
    BoundedRun run;
    void* shared = ::mmap(nullptr, sizeof(CallLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        run.fault = std::string("no shared memory: ") + std::strerror(errno);
        return run;
    }
    auto* log = new (shared) CallLog;
    std::fflush(nullptr);
    const pid_t child = Fixtures::forkChild([&] {
        try {
            body(*log);
        } catch (const std::exception& thrown) {
            log->fail(QStringLiteral("threw: %1").arg(QString::fromUtf8(thrown.what())));
        } catch (...) {
            log->fail(QStringLiteral("threw"));
        }
        std::fflush(nullptr);
    });
    if (child < 0) {
        run.fault = std::string("could not fork: ") + std::strerror(errno);
    } else {
        auto progress = std::chrono::steady_clock::now();
        std::uint64_t seen = 0;
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            const std::uint64_t calls = log->calls();
            const auto now = std::chrono::steady_clock::now();
            if (calls != seen) {
                seen = calls;
                progress = now;
            } else if (now - progress > std::chrono::duration<double>(callSeconds)) {
                run.fault = "no answer within " + std::to_string(int(callSeconds)) + " s to " + log->current();
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (run.fault.empty() && WIFSIGNALED(status))
            run.fault = std::string("crashed (") + strsignal(WTERMSIG(status)) + ") in " + log->current();
        else if (run.fault.empty() && WIFEXITED(status) && WEXITSTATUS(status) != 0)
            run.fault = "ended with status " + std::to_string(WEXITSTATUS(status)) + " after " + log->current();
    }
    run.failures = BoundedChildDetail::lines(log->failures());
    run.reports = BoundedChildDetail::lines(log->reports());
    run.calls = log->calls();
    log->~CallLog();
    ::munmap(shared, sizeof(CallLog));
    return run;
}

}  // namespace AppTest
