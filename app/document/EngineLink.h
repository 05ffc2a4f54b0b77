#pragma once

#include "config/AppConfig.h"
#include "config/FileUrl.h"
#include "config/Uuid.h"
#include "service/EngineClient.h"
#include "protocol/EngineFailure.h"
#include "protocol/EngineState.h"
#include "platform/Processes.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class QTimer;

// What became of an engine that was busy (a request given up as `EngineClient` `busy`): it is
// waited for (`awaited`, when a request is given up so), it has answered every such request
// (`answered`), or it was given up (`givenUp`: stopped, ended or silent for the launch
// time-out; its connection is then ended, and the loss follows).
enum class EngineBusy { awaited, answered, givenUp };

// The application's one way to the engine process: knows the three socket paths and the
// engine program, connects to a running engine of this very build, launches the engine when
// a caller needs one, keeps the one engine connection and reports its loss.
//
// Only the set documents' main and monitor players, the remote control and MIDI forwarding
// routes that are on may start the engine (`connectedStarting`); everything else uses
// `connected`, which never does. Main thread only.
//
// A start (the connection attempts, the launch and the wait for the new engine: while the
// program runs, up to the launch time-out of 30 s and an engine's hello time-out beyond, and
// no longer once it has ended) runs on a thread the link owns, never on the main thread, and
// nothing on the main thread waits for it: its caller goes on in a continuation once it is
// over. A start that fails ends the engine program it launched, so no engine that does not
// answer stays behind. `openInBackground` looks for a
// running engine the same way, without launching one. While a start or a look runs, every
// other caller joins it: `connected` answers none at once, rather than opening a second
// connection (which would replace the first at the engine) or waiting for a listener that
// may never answer. Otherwise `connected` makes one attempt on the main thread, bounded by
// the reply time-out (2 s); a listener that took a connection and never answered is
// remembered, and later attempts meet it without waiting again.
//
// The link ends only processes it holds (`Processes::Process`): the engine program it
// launched, and a listener that never answered or, at quit, a connected engine that did not
// take the quit, each confirmed while its connection was open. It asks each to end (SIGTERM)
// and kills it (SIGKILL) only once `endGraceSeconds` have passed.
//
// `shutDown` (and the link's end) stops a start under way at once: the hello it waits for
// is cut short, the engine program it launched is asked to end, and its thread is joined once
// that program has ended, or, after `stopWaitSeconds`, left to finish alone (the process's
// end waits for it: `finishEnding`). The thread holds its own copies of what it uses and
// names the link only weakly; it never calls into the application object. The connection
// thread's callbacks reach the link through `MainThread::post` and hold it weakly.
class EngineLink : public std::enable_shared_from_this<EngineLink> {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Case {
            didNotStart,  // "The audio engine did not start." (translated)
        };
        explicit Failure(Case c);
        Case failureCase;
    };

    // Where the link finds the engine; fixed at creation.
    struct Setup {
        std::string socketPath;
        std::string feedSocketPath;
        std::string tapSocketPath;
        std::string executable;  // the engine program
        AppConfig::Engine config;
        std::function<double()> hostTime;  // host-clock seconds; HostTime::now when empty

        // The socket paths in the per-user runtime folder and "RavelmintEngine" beside the
        // application's own program. Throws the runtime folder's failure.
        static Setup standard();
    };

    // The application's link, made with `Setup::standard()` on first use.
    static std::shared_ptr<EngineLink> shared();
    static std::shared_ptr<EngineLink> make(Setup setup);

    // Called with the last state a lost connection had received (not while quitting).
    std::function<void(const std::optional<EngineState>&)> onLost;
    // Called for every output failure the engine reports.
    std::function<void(const EngineFailure&)> onOutputFailure;
    // Called for every file of a set the engine reports it could not read, with its reason.
    std::function<void(const FileUrl& file, const std::string& reason)> onUnreadable;
    // Called with what became of an engine that was busy (see `EngineBusy`). Not while quitting.
    using Busy = EngineBusy;
    std::function<void(Busy)> onBusy;

    // The MIDI start-up failure the connected engine reported; absent when MIDI works.
    const std::optional<std::string>& midiError() const { return midiError_; }
    // The current connection or none; never connects.
    std::shared_ptr<EngineClient> client() const { return client_; }
    // The id of the process this link launched last, if any.
    std::optional<pid_t> process() const;
    bool isQuitting() const { return isQuitting_; }

    const std::string& socketPath() const { return setup_.socketPath; }
    const std::string& feedSocketPath() const { return setup_.feedSocketPath; }
    const std::string& tapSocketPath() const { return setup_.tapSocketPath; }
    const std::string& executable() const { return setup_.executable; }
    const AppConfig::Engine& config() const { return setup_.config; }
    // The host clock in seconds.
    double hostTime() const;

    // The connection to an engine that is already running, or none; never launches one. None
    // at once while a start or a look runs.
    std::shared_ptr<EngineClient> connected();
    // What a start came to: the connection, or why there is none (the text of
    // `Failure(didNotStart)` when no engine of this build answered before the program launched
    // ended or within the launch time-out after the launch, or of the launch error). `failure`
    // is set whenever `client` is none.
    using Started = std::function<void(std::shared_ptr<EngineClient> client, std::optional<std::string> failure)>;
    // The connection, launching the engine with the three socket paths when none answers,
    // without waiting for it: `done` runs on the main thread once the start is over, at once
    // when a connection is held. Starts asked for while one runs join it, and are told in the
    // order they asked. Nothing is told once the link quits.
    void connectedStarting(Started done);
    // The connection to an engine that is already running, looked for without holding the
    // main thread and without launching one: `done` runs on the main thread with it, or with
    // none when no engine of this build answers. At once when a connection is held, nothing
    // listens, or the listener is one already known not to answer; otherwise once the engine
    // answered hello or the reply time-out ran out. A start or look under way is joined; a
    // start asked for while a look runs follows it when the look finds no engine.
    using Opened = std::function<void(std::shared_ptr<EngineClient> client)>;
    void openInBackground(Opened done);
    // Whether a start or a look runs now.
    bool isStarting() const { return start_ != nullptr; }
    // One connection attempt with hello and build check; none when nothing of this build
    // answers. An engine of another build is told to quit.
    std::shared_ptr<EngineClient> open();
    // A request on `client` (the current connection) was given up as busy: the engine is
    // watched beside the main thread's work until it has answered or is given up (`onBusy`).
    // An engine that runs and sends anything at all is waited for as long as a start is (the
    // launch time-out), since a loaded machine may keep it from a processor for seconds.
    void awaitBusy(const std::shared_ptr<EngineClient>& client);
    // Forgets the connection and, unless quitting, reports the loss to `onLost`.
    void lose();
    // The connection named `connection` has ended.
    void closed(const Uuid& connection);
    // The application begins to quit: an engine of this link that is stopped (SIGSTOP, a
    // terminal's stop) runs again, so that it answers the sets' last requests and the quit
    // instead of holding each for its time-out, and the JACK server's notifications while its
    // clients close (a stopped client fails them). Nothing for one that runs.
    void wakeStopped();
    // The application quits: a start under way is stopped and the engine it launched ended;
    // an open connection's engine is told to quit. Whatever state it is in, no engine of this
    // quit stays behind: the engine this link launched is ended when it does not take the quit
    // (it does not answer, it is stopped, or its connection was lost to a request it never
    // answered) or is not gone within `endGraceSeconds` after taking it; an engine found running
    // that does not take the quit is ended too, and so is a listener known not to answer. The
    // ending runs beside the main thread (`finishEnding` waits for it).
    void shutDown();
    // Waits, at most `seconds`, until the engine programs that links were still ending (a
    // stopped start left to finish alone, an engine ended at quit) are gone. For the end of
    // the process, which would otherwise leave behind an engine that takes its grace or has
    // to be killed. Any thread.
    static void finishEnding(double seconds);

    ~EngineLink();
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    // How long the main thread waits for a stopped start to end the program it launched
    // before it leaves the start to finish alone.
    static constexpr double stopWaitSeconds = 0.5;
    // How long a program the link ends gets after SIGTERM before SIGKILL, and again after
    // SIGKILL. The engine ends in order on SIGTERM: it closes its JACK clients, which takes
    // milliseconds, and gives a JACK server that does not answer 2 s before it leaves anyway;
    // so only a program that ignores SIGTERM or hangs needs the kill.
    static constexpr double endGraceSeconds = 3.0;
    // The longest `finishEnding` needs: one program's grace and its kill.
    static constexpr double endingSeconds = 2 * endGraceSeconds + 0.5;
    // How often a busy engine being waited for is looked at.
    static constexpr int busyLookMilliseconds = 100;

private:
    explicit EngineLink(Setup setup);

    // A connection made, before hello.
    struct Connection {
        std::shared_ptr<EngineClient> client;
        Uuid connection;
    };
    struct Attempt {
        std::shared_ptr<EngineClient> client;  // an engine of this build answered hello
        Uuid connection;
        std::optional<std::string> midiError;
        // The process that listens but did not answer hello in time.
        std::shared_ptr<Processes::Process> unresponsive;
    };
    // What a start did, off the main thread.
    struct Outcome {
        Attempt attempt;
        std::shared_ptr<Processes::Process> launched;
        std::shared_ptr<Processes::Process> unresponsive;  // a listener that never answered and still runs
        std::optional<std::string> launchError;  // why the program could not be launched
    };
    // Who waits for a start or a look, on the main thread: told the connection, or the failure
    // text of a start.
    struct Waiter {
        bool launches = false;  // wants the engine launched when none answers
        Started done;
    };
    struct Start;

    // Any thread, touching no member: connects to the engine socket; none when nothing
    // listens there or its listener takes no connections.
    static std::optional<Connection> connectAt(const Setup& setup, const std::weak_ptr<EngineLink>& link);
    // Any thread: hello and build check on a connection made. A listener whose process is
    // `skipped` is not asked again. With `start`, the hello can be cut short by its stop.
    static Attempt greet(const Setup& setup, const Connection& made, const std::shared_ptr<Processes::Process>& skipped,
                         Start* start);
    // Any thread: one connection attempt with hello and build check.
    static Attempt attemptAt(const Setup& setup, const std::weak_ptr<EngineLink>& link,
                             const std::shared_ptr<Processes::Process>& skipped,
                             Start* start);
    // The start's thread: everything of a start (or, without `launches`, of a look), beginning
    // with `first` when a connection was made already, up to the launched engine's answer or
    // its end. Once stopped, it ends what it launched and comes to nothing.
    static Outcome started(const Setup& setup, const std::weak_ptr<EngineLink>& link, Start& start,
                           std::shared_ptr<Processes::Process> skipped, bool launches, std::optional<Connection> first);
    // Main thread: tells `waiter` at once, lines it up behind the start or look under way, or
    // begins one.
    void enlist(Waiter waiter);
    // Main thread: runs a start (or a look from `first`) on a thread of its own for `waiter`.
    void begin(bool launches, Waiter waiter, std::optional<Connection> first);
    // Main thread: takes the outcome of the start under way over and tells who waited; those
    // who wanted a launch that a look did not make get a start of their own.
    void finishStart();
    // Main thread: stops the start under way, if any, and tells nobody.
    void endStart();
    std::shared_ptr<EngineClient> adopt(const Attempt& attempt);
    std::shared_ptr<EngineClient> heldClient();
    // The engine process behind `held`: the one this link launched when it is that
    // connection's peer, else the peer held by a pidfd while the connection is still open;
    // never this very process (an engine played by a thread of it).
    std::shared_ptr<Processes::Process> peerOf(const std::shared_ptr<EngineClient>& held);
    std::shared_ptr<Processes::Process> knownUnresponsive();
    // One look at the busy engine being waited for.
    void watchBusy();

    Setup setup_;
    std::optional<std::string> midiError_;
    std::shared_ptr<EngineClient> client_;
    std::optional<Uuid> connection_;
    std::shared_ptr<Processes::Process> process_;
    std::shared_ptr<Processes::Process> unresponsive_;
    std::shared_ptr<Start> start_;
    // The connection whose busy engine is waited for, and the timer that looks at it.
    std::shared_ptr<EngineClient> busy_;
    std::unique_ptr<QTimer> busyWatch_;
    bool isQuitting_ = false;
};

// Whether `link`'s current connection reports its main player playing; false without a link or
// a connection. Never connects.
bool mainPlayerPlays(const EngineLink* link);

