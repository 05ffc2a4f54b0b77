#include "platform/RealtimeScheduling.h"

#include <dbus/dbus.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

namespace {

// RealtimeKit refuses a process whose RLIMIT_RTTIME is above its maximum (200 ms by default):
// a real-time thread that runs that long without blocking is stopped by the kernel.
constexpr rlim_t realtimeKitCPUMicroseconds = 200'000;

// The nice value of background work: the lowest there is.
constexpr int backgroundNice = 19;

struct Settings {
    std::mutex mutex;
    bool enabled = false;
    bool backgroundEnabled = false;
    bool allowRealtime = true;
    std::string logPrefix;
    std::set<int> logged;  // the Kinds already logged
    bool memoryLocked = false;
};

Settings& settings() {
    static Settings s;
    return s;
}

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool setFifo(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    // Reset on fork: a child process never inherits real-time scheduling.
    return ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

bool isFifo() { return (::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO; }

// The small piece of D-Bus the engine needs: one call to RealtimeKit on the system bus, about
// the calling thread, with one more argument of `argumentType` (DBUS_TYPE_UINT32 for
// MakeThreadRealtime's priority, DBUS_TYPE_INT32 for MakeThreadHighPriority's nice value).
bool callRealtimeKit(const char* method, int argumentType, const void* argument) {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(bus, false);
    bool granted = false;
    if (DBusMessage* call = dbus_message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                                         "org.freedesktop.RealtimeKit1", method)) {
        dbus_uint64_t thread = static_cast<dbus_uint64_t>(threadId());
        if (dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, argumentType, argument, DBUS_TYPE_INVALID)) {
            if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 1000, &error)) {
                granted = !dbus_set_error_from_message(&error, reply);
                dbus_message_unref(reply);
            }
        }
        dbus_message_unref(call);
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return granted;
}

bool askRealtimeKit(int priority) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > realtimeKitCPUMicroseconds) {
        limit.rlim_cur = limit.rlim_max = realtimeKitCPUMicroseconds;
        if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    }
    const dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
    const bool granted = callRealtimeKit("MakeThreadRealtime", DBUS_TYPE_UINT32, &level);
    // RealtimeKit sets SCHED_RR; either is real-time for our purpose.
    return granted && (::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER;
}

int currentNice() {
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId()));
    return errno == 0 ? current : 0;
}

// The lowest nice value from `floor` up that this thread may take (-20 with the privilege,
// else what RLIMIT_NICE allows), never above the present one. The kernel knows the limits;
// try from the bottom.
int lowerNice(int floor = -20) {
    const auto thread = static_cast<id_t>(threadId());
    const int present = currentNice();
    for (int nice = floor; nice < present; ++nice)
        if (::setpriority(PRIO_PROCESS, thread, nice) == 0) return nice;
    return present;
}

void log(const RealtimeScheduling::Grant& grant) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    if (!s.logged.insert(static_cast<int>(grant.kind)).second) return;
    std::string line = s.logPrefix + ": audio and MIDI threads: " + RealtimeScheduling::describe(grant);
    if (grant.kind == RealtimeScheduling::Kind::nice)
        line += s.allowRealtime ? " (fallback: real-time scheduling refused)"
                                : std::string(" (fallback: real-time scheduling switched off by ") +
                                      RealtimeScheduling::disableVariable + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

void RealtimeScheduling::enable(bool allowRealtime, std::string logPrefix) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.enabled = true;
    s.allowRealtime = allowRealtime;
    s.logPrefix = std::move(logPrefix);
}

bool RealtimeScheduling::disabledByEnvironment() {
    const char* value = std::getenv(disableVariable);
    return value && std::string_view(value) != "" && std::string_view(value) != "0";
}

RealtimeScheduling::Grant RealtimeScheduling::promoteCurrentThread(int priority) {
    bool allowRealtime = false;
    {
        Settings& s = settings();
        std::lock_guard lock(s.mutex);
        if (!s.enabled) return {};
        allowRealtime = s.allowRealtime;
    }
    Grant grant;
    if (allowRealtime && setFifo(priority) && isFifo())
        grant = {Kind::fifo, priority};
    else if (allowRealtime && askRealtimeKit(priority))
        grant = {Kind::realtimeKit, priority};
    else
        grant = {Kind::nice, lowerNice()};
    log(grant);
    return grant;
}

int RealtimeScheduling::raiseCurrentThread(int nice) {
    {
        Settings& s = settings();
        std::lock_guard lock(s.mutex);
        if (!s.enabled) return currentNice();
    }
    const int reached = lowerNice(nice);
    if (reached <= nice) return reached;
    const dbus_int32_t wanted = nice;
    callRealtimeKit("MakeThreadHighPriority", DBUS_TYPE_INT32, &wanted);
    return currentNice();
}

void RealtimeScheduling::enableBackground() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.backgroundEnabled = true;
}

bool RealtimeScheduling::lowerCurrentThread() {
    {
        Settings& s = settings();
        std::lock_guard lock(s.mutex);
        if (!s.backgroundEnabled) return false;
    }
    // The nice value first: the policy keeps it, and it stays where a sandbox's filter refuses
    // the policy.
    const bool niced = ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), backgroundNice) == 0;
    const sched_param param{};
    ::sched_setscheduler(0, SCHED_BATCH, &param);
    return niced;
}

namespace {
thread_local bool workAwaited = false;
}

RealtimeScheduling::AwaitedWork::AwaitedWork(bool awaited) : previous_(workAwaited) { workAwaited = awaited; }

RealtimeScheduling::AwaitedWork::~AwaitedWork() { workAwaited = previous_; }

bool RealtimeScheduling::awaitedHere() { return workAwaited; }

bool RealtimeScheduling::lockAllMemory() {
    rlimit limit{};
    const bool unlimited = ::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
    // Root (CAP_IPC_LOCK) is not held to the limit.
    const bool locked = (unlimited || ::geteuid() == 0) && ::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0;
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.memoryLocked = locked;
    return locked;
}

std::string RealtimeScheduling::describe(const Grant& grant) {
    switch (grant.kind) {
    case Kind::unchanged: return "default scheduling";
    case Kind::fifo: return "SCHED_FIFO priority " + std::to_string(grant.priority) + ", set directly";
    case Kind::realtimeKit: return "real-time priority " + std::to_string(grant.priority) + " from RealtimeKit";
    case Kind::nice: return "nice " + std::to_string(grant.priority);
    }
    return {};
}

RealtimeScheduling::LockedRange::LockedRange(const void* start, std::size_t bytes) {
    Settings& s = settings();
    {
        std::lock_guard lock(s.mutex);
        if (!s.enabled || s.memoryLocked) return;
    }
    if (bytes > 0 && ::mlock(start, bytes) == 0) {
        start_ = start;
        bytes_ = bytes;
    }
}

RealtimeScheduling::LockedRange::~LockedRange() {
    if (start_) ::munlock(start_, bytes_);
}
