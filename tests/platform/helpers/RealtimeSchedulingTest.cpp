#include "platform/RealtimeScheduling.h"

#include "fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ostream>
#include <thread>

namespace {

// A thread's place in the scheduler: its policy and its nice value.
struct Place {
    int policy = SCHED_OTHER;
    int nice = 0;
    bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& place) {
    return out << "policy " << place.policy << ", nice " << place.nice;
}

Place placeOfThisThread() {
    return {::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)))};
}

// A thread made for background work that moves itself down, and a thread it starts after that.
struct Lowered {
    bool lowered = false;
    Place self, started;
};

Lowered lowerAThreadOfItsOwn() {
    Lowered result;
    std::thread([&] {
        result.lowered = RealtimeScheduling::lowerCurrentThread();
        result.self = placeOfThisThread();
        std::thread([&] { result.started = placeOfThisThread(); }).join();
    }).join();
    return result;
}

}  // namespace

// Background work goes below the default priority, with every thread it starts, once the program
// has enabled it, also for a user without any right to raise a thread again; the thread that
// started it stays where it was. Run in child processes: enabling is for the life of the process.
TEST(RealtimeScheduling, BackgroundThreadsGoBelowTheDefaultOnlyWhereTheProgramEnabledIt) {
    struct Case {
        const char* name;
        bool enabled;
        bool withoutRights;  // a user without CAP_SYS_NICE and with RLIMIT_NICE 0
    };
    const Case cases[] = {
        {"not enabled", false, false},
        {"enabled", true, false},
        {"enabled, for a user without rights", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixtures::inChildProcess([&] {
            if (c.withoutRights) {
                const rlimit none{0, 0};
                ASSERT_EQ(::setrlimit(RLIMIT_NICE, &none), 0);
                ASSERT_TRUE(Fixtures::becomeUnprivileged());
            }
            const Place caller = placeOfThisThread();
            if (c.enabled) RealtimeScheduling::enableBackground();
            const Lowered lowered = lowerAThreadOfItsOwn();
            const Place expected = c.enabled ? Place{SCHED_BATCH, 19} : caller;
            EXPECT_EQ(lowered.lowered, c.enabled);
            EXPECT_EQ(lowered.self, expected);
            EXPECT_EQ(lowered.started, expected) << "a thread started by background work";
            EXPECT_EQ(placeOfThisThread(), caller) << "the thread that started the background work";
        });
    }
}
