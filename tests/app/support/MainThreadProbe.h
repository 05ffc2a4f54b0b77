#pragma once

#include "app/support/RunQueueWait.h"
#include "fixtures/Waiting.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

namespace AppTest {

// The longest a case lets a window's main thread stand still, or a call on it take, where the
// program must never wait (seconds): what a busy machine may add to a thread that does not
// wait. The faults these cases catch hold the thread for seconds (a wait for a server or an
// engine that does not answer, a large file written in place).
inline constexpr double longestStallSeconds = Fixtures::busyMachineSeconds;

// How long the main thread goes without turning its event loop, seen from a timer of its own
// that fires every few milliseconds, and how long a call on it takes. Both less the time the
// thread spent waiting for a processor meanwhile (its run-queue wait, where the kernel keeps
// it): on a machine busy with other suites that wait is the machine's, not a stall of the
// thread's own. Main thread; made where the watching begins.
class MainThreadProbe {
public:
    MainThreadProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        lastTick_ = now();
        timer_.start(5);
    }

    // The longest own gap between two turns of the event loop so far, in seconds.
    double longest() {
        tick();
        return longest_;
    }

    // Runs the case's own `call` on the main thread (a look through /proc, a signal to a
    // server) without counting its time: on a machine with thousands of processes such a look
    // takes longer than any stall the program is held to, and it is the test's, not the
    // program's. A gap before it still counts.
    template <class Call>
    auto aside(Call&& call) {
        tick();
        struct Resume {
            MainThreadProbe& probe;
            ~Resume() { probe.lastTick_ = now(); }
        } resume{*this};
        return call();
    }

    // The own time `call` takes, in seconds.
    static double timeOf(const std::function<void()>& call) {
        const Instant before = now();
        call();
        return since(before);
    }

private:
    struct Instant {
        double wall = 0;
        double waited = 0;  // run-queue wait of this thread so far
    };

    static Instant now() {
        const double waited = double(runQueueWaitNanoseconds()) / 1e9;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        return {wall, waited};
    }

    static double since(const Instant& before) {
        const Instant after = now();
        return std::max(0.0, (after.wall - before.wall) - (after.waited - before.waited));
    }

    void tick() {
        longest_ = std::max(longest_, since(lastTick_));
        lastTick_ = now();
    }

    QTimer timer_;
    Instant lastTick_;
    double longest_ = 0;
};

}  // namespace AppTest
