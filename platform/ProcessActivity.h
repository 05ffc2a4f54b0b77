#pragma once

#include <string>
#include <thread>

// A user-initiated, latency-critical activity of the program: while one is held the computer
// neither suspends nor treats the session as idle, so a set that plays (or streams to a
// phone) on an untouched laptop is not cut off by sleep.
//
// On Linux this is a logind inhibitor lock: org.freedesktop.login1.Manager.Inhibit with
// "sleep:idle", "Ravelmint", the reason and "block" on the system bus; logind keeps the lock
// while the descriptor it hands back stays open, and the activity closes it when it ends.
// Without a system bus or logind the program goes on without the lock; the first failure of
// the process is said on standard error, once.
//
// The call is made on a thread of the activity's own, so neither beginning nor ending waits
// for the bus: beginning returns at once, ending closes the descriptor (or abandons a call
// still under way) within a few milliseconds. Any thread; one owner.
class ProcessActivity {
public:
    // The name logind shows as the lock's holder.
    static constexpr const char* holder = "Ravelmint";

    // Begins the activity, giving `reason` ("Plays a set").
    explicit ProcessActivity(std::string reason);
    // Ends it: the lock is released.
    ~ProcessActivity();
    ProcessActivity(const ProcessActivity&) = delete;
    ProcessActivity& operator=(const ProcessActivity&) = delete;

private:
    int descriptor_ = -1;  // written by the worker, read once it has ended
    std::jthread worker_;
};
