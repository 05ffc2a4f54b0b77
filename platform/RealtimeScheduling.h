#pragma once

#include <cstddef>
#include <string>

// Scheduling for the threads that keep time: those that feed an audio device (a player's
// producer and the thread that runs a device's render callback) and those that send MIDI in
// time with it (the clock's poll, the forwarding thread). On a loaded machine a thread at the
// default priority waits its turn behind every busy process: the device runs dry, the MIDI
// clock comes late. Desktop audio programs therefore ask for real-time scheduling, and so does
// the engine.
//
// Off until the program enables it once at start-up, before any audio thread starts (the
// engine does; tests and the application's offline work keep the default scheduling). Then
// `promoteCurrentThread` tries, in order:
//   1. SCHED_FIFO set directly, where the process may (root, CAP_SYS_NICE or RLIMIT_RTPRIO);
//   2. RealtimeKit on the system D-Bus (with RLIMIT_RTTIME set, as it requires);
//   3. the lowest nice value the process may take (RLIMIT_NICE, or -20 for root), and plays on.
// The first outcome, and any later one of another kind, is written once to standard error.
//
// Priorities stay below the sound server's own (PulseAudio's 5, PipeWire's and JACK's higher),
// so the server that drains the device always runs first.
class RealtimeScheduling {
public:
    enum class Kind {
        unchanged,    // not enabled: the default scheduling
        fifo,         // SCHED_FIFO set by the process itself
        realtimeKit,  // SCHED_FIFO granted by RealtimeKit
        nice,         // real-time refused (or switched off): a lower nice value
    };
    struct Grant {
        Kind kind = Kind::unchanged;
        int priority = 0;  // SCHED_FIFO priority, or the nice value for Kind::nice
        bool operator==(const Grant&) const = default;
    };

    // The render callback's thread runs above the producer that fills its ring; the MIDI
    // threads (the clock's poll, forwarding) below both: their work takes microseconds, and a
    // late MIDI message is less harm than a gap in the sound.
    static constexpr int renderPriority = 4;
    static constexpr int producerPriority = 3;
    static constexpr int midiPriority = 2;

    // Whether standard error says where real-time scheduling was switched off.
    static constexpr const char* disableVariable = "RAVELMINT_NO_REALTIME";

    // Once, at start-up. allowRealtime false (the environment switch): every audio thread
    // takes the nice fallback, as when real-time scheduling is refused. logPrefix begins the
    // log line ("RavelmintEngine").
    static void enable(bool allowRealtime, std::string logPrefix);
    // True when the environment asks for no real-time scheduling (RAVELMINT_NO_REALTIME set
    // to anything but "" or "0").
    static bool disabledByEnvironment();

    // Raises the calling thread as far as allowed; `priority` is the SCHED_FIFO priority asked
    // for. Does nothing (Kind::unchanged) when not enabled. May wait for the system bus (up to
    // a second), so call it before the thread's real-time work starts. Never fails.
    static Grant promoteCurrentThread(int priority);

    // The threads that decode what a player will need next (the source cache's workers). A
    // player's producer that reaches a track still decoding waits for it, so a decoder left at
    // the default priority behind a busy session's work (the application's analysis shares
    // the engine's session) holds back real-time audio: the first sound of a set came seconds
    // late. Never real-time: one decode takes a processor for a good part of a second, longer
    // than a real-time thread may run without blocking.
    static constexpr int decodeNice = -10;

    // Lowers the calling thread's nice value toward `nice` as far as allowed: directly (root,
    // CAP_SYS_NICE or RLIMIT_NICE), else the rest of the way through RealtimeKit's
    // MakeThreadHighPriority. Never raises it, and does nothing while not enabled. Returns the
    // nice value the thread now has. May wait for the system bus (up to a second).
    static int raiseCurrentThread(int nice);

    // Background work of the application: its analyses, tag reads and mix exports, whose
    // results nobody waits for from one moment to the next. Such work runs below every thread
    // at the default priority in its scheduling group (its session, with the kernel's
    // autogroups), and only there: in the application, below the interface and the threads it
    // waits for, and the engine's threads when they have no real-time rights (the engine runs
    // in the application's session, so in its group); in the analysis worker, a session of its
    // own at the default weight, below its reading of requests, while the group as a whole
    // shares the processors with other programs' groups as an equal. Nice 19, and SCHED_BATCH,
    // so that its threads never preempt another when they wake. Not SCHED_IDLE: the kernel
    // counts a processor that runs only such threads as idle and places other programs' tasks
    // there, so beside busy work the analyses would lose processor time they could have. Moving
    // a thread down needs no rights, so it holds for every user; coming back up does, so a
    // thread made for one piece of background work moves itself down and ends with that work,
    // and the threads it starts inherit its place. A pool thread that other work reuses is
    // never moved down.
    //
    // Off until the program enables it once at start-up (the application does; the tests do
    // not, so the analyses of a suite running beside other work in its session go on at the
    // default priority).
    static void enableBackground();

    // Moves the calling thread down to the background priority when enabled, else does
    // nothing. True when the thread now runs below the default priority. Never fails.
    static bool lowerCurrentThread();

    // Background work the user waits on now, such as the analysis of the track a set's Play
    // waits for: while an object lives, work that asks `awaitedHere` on the thread that made
    // it (the analyses it starts) stays at the default priority instead of moving down: the
    // user waits on it, and below the interface and a busy machine's other work it would wait
    // behind all of them.
    class AwaitedWork {
    public:
        explicit AwaitedWork(bool awaited = true);
        ~AwaitedWork();
        AwaitedWork(const AwaitedWork&) = delete;
        AwaitedWork& operator=(const AwaitedWork&) = delete;

    private:
        bool previous_;
    };
    // Whether background work started from the calling thread now is awaited (inside an
    // AwaitedWork of this thread): then it keeps the default priority.
    static bool awaitedHere();

    // Locks the process's memory, present and future, as pages are touched
    // (mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT)), when the lock limit is unlimited or
    // the process may exceed it; a limited process would run out of memory it may lock. True
    // when locked.
    static bool lockAllMemory();

    // Keeps one buffer a real-time thread touches in memory (mlock) for the holder's life,
    // where lockAllMemory did not lock everything; best effort, silent when the limit forbids
    // it. Does nothing while scheduling is not enabled.
    class LockedRange {
    public:
        LockedRange(const void* start, std::size_t bytes);
        ~LockedRange();
        LockedRange(const LockedRange&) = delete;
        LockedRange& operator=(const LockedRange&) = delete;

    private:
        const void* start_ = nullptr;
        std::size_t bytes_ = 0;
    };

    // The log text of an outcome: "SCHED_FIFO priority 4, set directly".
    static std::string describe(const Grant& grant);
};
