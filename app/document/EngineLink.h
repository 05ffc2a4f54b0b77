#pragma once

#include "config/AppConfig.h"
#include "config/Uuid.h"
#include "service/EngineClient.h"
#include "protocol/EngineFailure.h"
#include "protocol/EngineState.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// The application's one way to the engine process: knows the three socket paths and the
// engine program, connects to a running engine of this very build, launches the engine when
// a caller needs one, keeps the one engine connection and reports its loss.
//
// Only the set documents' main and monitor players, the remote control and MIDI forwarding
// routes that are on may start the engine (`connectedStarting`); everything else uses
// `connected`, which never does. Main
// thread only; requests block it for at most the reply time-out (2 s), a launch for at most
// the launch time-out (5 s). The connection thread's callbacks reach the link through
// `MainThread::post` and hold it weakly.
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

    // The MIDI start-up failure the connected engine reported; absent when MIDI works.
    const std::optional<std::string>& midiError() const { return midiError_; }
    // The current connection or none; never connects.
    std::shared_ptr<EngineClient> client() const { return client_; }
    // The process this link launched last, if any.
    std::optional<pid_t> process() const { return process_; }
    bool isQuitting() const { return isQuitting_; }

    const std::string& socketPath() const { return setup_.socketPath; }
    const std::string& feedSocketPath() const { return setup_.feedSocketPath; }
    const std::string& tapSocketPath() const { return setup_.tapSocketPath; }
    const std::string& executable() const { return setup_.executable; }
    const AppConfig::Engine& config() const { return setup_.config; }
    // The host clock in seconds.
    double hostTime() const;

    // The connection to an engine that is already running, or none; never launches one.
    std::shared_ptr<EngineClient> connected();
    // The connection, launching the engine with the three socket paths when none answers.
    // Throws the launch error, or `Failure(didNotStart)` when no engine of this build
    // answers within the launch time-out after the launch.
    std::shared_ptr<EngineClient> connectedStarting();
    // One connection attempt with hello and build check; none when nothing of this build
    // answers. An engine of another build is told to quit.
    std::shared_ptr<EngineClient> open();
    // Forgets the connection and, unless quitting, reports the loss to `onLost`.
    void lose();
    // The connection named `connection` has ended.
    void closed(const Uuid& connection);
    // The application quits: an open connection's engine is told to quit.
    void shutDown();

private:
    explicit EngineLink(Setup setup);

    struct Attempt {
        std::shared_ptr<EngineClient> client;
        // The process that listens but did not answer hello in time.
        std::optional<pid_t> unresponsive;
    };
    Attempt attempt();
    std::shared_ptr<EngineClient> heldClient();
    void launch();

    Setup setup_;
    std::optional<std::string> midiError_;
    std::shared_ptr<EngineClient> client_;
    std::optional<Uuid> connection_;
    std::optional<pid_t> process_;
    bool isQuitting_ = false;
};

// Whether `link`'s current connection reports its main player playing; false without a link or
// a connection. Never connects.
bool mainPlayerPlays(const EngineLink* link);

