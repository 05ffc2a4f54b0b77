#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct _jack_client;  // libjack's jack_client_t

// One JACK client of this program for MIDI: the only code that calls libjack.
//
// The MIDI endpoints of the system are the JACK MIDI ports of other programs: a source is a
// MIDI output port, a destination a MIDI input port. Ports of this program's own clients
// (client names beginning with "Ravelmint") are no endpoints. Each endpoint is known by a
// stable 32-bit id derived from its full port name ("client:port"), so the same port of a
// device that comes back keeps its id, while two ports named alike in two clients differ.
// Its display name is the full name without the direction that MIDI bridges write into the
// names of a device's two ports, so a controller's output and input read alike.
//
// Listening uses one input port per source, so every event keeps its source. Sending uses one
// output port per destination and a scheduler: messages handed in with a host time wait in
// the client until the JACK process callback writes them into the cycle, and at the frame,
// that is heard at that time (JACK itself knows no future-dated sends). A flush drops what
// still waits for one destination.
//
// When a frame is heard follows one rule, in JACK's synchronous and asynchronous modes alike
// (`cycleOf`, `heardAt`): the frames of the cycle under way begin at the date the server took
// when it began that cycle (jack_frames_since_cycle_start), whenever the process callback
// runs, and last their nominal length; what a port sends is heard its playback latency later
// (jack_port_get_latency_range: a period, or two in asynchronous mode, to the system's outputs
// and JACK's MIDI outputs), what it receives was played its capture latency earlier. So the
// asynchronous mode's extra period comes from what JACK reports, as it does for the sound
// server's JACK sink, and nothing rests on JACK's filtered estimate of the cycle's times,
// which lies far off for seconds after the cycles were held up.
//
// JACK's own callbacks never call into JACK or into the owner: the process callback only
// moves data through lock-free rings, and notifications only raise a flag. A worker thread of
// the client (named after the client, and at real-time priority where the program enabled it)
// then calls the owner's functions: `setupChanged` once per batch of port registrations,
// renames or removals, and `received` once per cycle and source with that cycle's messages.
// Every other member may be called from any thread except JACK's.
//
// When the server goes away the worker reports it once (`lost`), and from then on tries every
// `reopenSeconds` to open the client again, never starting a server. Once one answers, the
// client runs again with no ports and calls `setupChanged`: the owner listens and sends as at
// the start, and everything it does meanwhile (listening, sending) simply does nothing.
class JackMidiClient {
public:
    class Failure : public std::runtime_error {
    public:
        // serverUnavailable: no server answered; activationFailed: one answered but would not
        // run this client (a fault, where a missing server is an ordinary state).
        enum Case { serverUnavailable, activationFailed, portUnavailable };
        Failure(Case which, int status, const std::string& message);
        // The text of a `serverUnavailable` failure where no server answered: a reason the
        // person can act on, without JACK's status bits (those go to standard error).
        static constexpr const char* serverUnavailableText =
            "no JACK server is running. Start one (PipeWire's JACK support or jackd) and restart Ravelmint.";
        // The reason given when a server that was running went away.
        static constexpr const char* serverLostText =
            "the JACK server stopped. Ravelmint connects again by itself once a server runs.";
        Case which;
        int status;  // JACK's status bits (jack_status_t), or -1 where JACK gives none
    };

    struct Endpoint {
        std::int32_t id = 0;
        std::string name;         // the full port name, "client:port"
        std::string displayName;  // `displayNameOf(name)`
        bool operator==(const Endpoint&) const = default;
    };

    // One received JACK event: the Universal MIDI Packet words (group 0) of its complete MIDI
    // 1.0 messages (`wordsOf`), stamped with the host time (nanoseconds of CLOCK_MONOTONIC) at
    // which it was played: its frame's, less the capture latency of the port it came in on.
    struct Packet {
        std::uint64_t hostTicks = 0;
        std::vector<std::uint32_t> words;
    };

    using SetupChanged = std::function<void()>;
    using Received = std::function<void(std::int32_t source, const std::vector<Packet>& packets)>;
    using Lost = std::function<void(const std::string& reason)>;
    using Stalled = std::function<void(bool stalled)>;

    // What the worker calls (any may be empty).
    struct Callbacks {
        SetupChanged setupChanged;  // the ports changed, or the client runs again on a server
        Received received;
        Lost lost;                  // the server went away; the reason is `serverLostText`
        // The server has run no cycle of this client for `stallSeconds` (true: a server that
        // stopped answering, one held by a stopped client, or one that only idles), and again
        // once cycles run (false). Not while the server is away. Only watched when set.
        Stalled stalled;
    };

    // How often a client whose server went away tries to open again.
    static constexpr double reopenSeconds = 2;
    // How long a client goes without a cycle before it reports a stall.
    static constexpr double stallSeconds = 2;

    // Opens and activates the client `name` on the running server (never starts one). Input
    // ports are named `inputName`, "`inputName` 2" …, output ports likewise. Throws
    // Failure::serverUnavailable when no server answers, Failure::activationFailed when the
    // server does not run the client.
    JackMidiClient(const std::string& name, Callbacks callbacks = {}, std::string inputName = "in",
                   std::string outputName = "out");
    ~JackMidiClient();
    JackMidiClient(const JackMidiClient&) = delete;
    JackMidiClient& operator=(const JackMidiClient&) = delete;

    // The present sources and destinations, in JACK's port order. Never throws: without a
    // server the lists are empty.
    std::vector<Endpoint> sources() const;
    std::vector<Endpoint> destinations() const;
    // The same, read through a short-lived client of its own.
    static std::vector<Endpoint> presentSources();
    static std::vector<Endpoint> presentDestinations();

    // The destination with this id now, if any.
    std::optional<Endpoint> destination(std::int32_t id) const;

    // Has the worker call `setupChanged` soon, as after a change of the ports: an owner that
    // must not wait for the server (finding and connecting ports are calls into it) leaves
    // them to the client's own thread. Returns at once; nothing when the server is away.
    void requestSetup();

    // The id of the port with this full name.
    static std::int32_t idOf(const std::string& portName);
    // The name shown for the port with this full name: the name without a parenthesized
    // direction that bridges add ("(capture)", "(playback)", "(capture_0)", any letter case)
    // and the space beside it, so "a2j:Pad [20] (capture): Pad MIDI 1" and
    // "a2j:Pad [20] (playback): Pad MIDI 1" both read "a2j:Pad [20]: Pad MIDI 1". A name that
    // would be left empty stays whole.
    static std::string displayNameOf(const std::string& portName);

    // Listens to exactly `sources`: drops the connections of `previous`, then connects one
    // input port to each source (ports are kept per source name and reused). Returns the
    // sources now connected; one that cannot be connected is left out.
    std::vector<Endpoint> listen(const std::vector<Endpoint>& previous, const std::vector<Endpoint>& sources);

    // Makes the output port for `destination` (a full port name) and connects it, if not done
    // yet; send does the same, but a connection made ahead is in place for the first message.
    void connect(const std::string& destination);

    // Hands one MIDI 1.0 message of 1 to 3 bytes to the scheduler for `destination` (a full
    // port name), to be heard at `hostTime` (seconds of CLOCK_MONOTONIC); a time that can no
    // longer be met (see `lead`) goes out at the start of the next cycle. Results are not
    // returned: a message that finds no room (more than the scheduler holds, 2,048 waiting or a
    // cycle's port buffer full) is lost, and the worker says how many on standard error, one
    // line per poll at most, as for received MIDI.
    void send(const std::string& destination, std::span<const std::uint8_t> bytes, double hostTime);
    // Drops the messages still waiting for `destination` whose time is `fromHostTime` (seconds
    // of CLOCK_MONOTONIC) or later; all of them by default.
    void flush(const std::string& destination, double fromHostTime = -std::numeric_limits<double>::infinity());

    // How long before the time it is to be heard a message must be handed to `send` at the
    // latest: the longest playback latency of this client's output ports and a period, as the
    // last cycle had them (a period before the first cycle with a port). Any thread; never waits.
    double lead() const;

    // libjack keeps one shared state per process (the server's shared memory, its
    // semaphores), made with the first client and torn down when the last one closes. Once
    // the server has dropped any client of the process (it went away, or gave up on that
    // client), the next client that opens first closes and frees every client the process
    // still holds, under their owners' hands, and a client opened beside one of a server that
    // went away joins that dead server's state. So from a drop until every client of the
    // process is closed, `holdsALostServer()` is true and no client opens (it fails as
    // without a server), and every client of this class closes (`lost`) and opens again once
    // none is left; a client that an open freed all the same (a drop in the middle of it) is
    // never touched again. Anything else in the process that opens JACK clients (a test's
    // own) opens and closes them through `openOther` and `closeOther`, which count them the
    // same way (null when none may open or no server answers; `deactivate` calls
    // `jack_deactivate` first), and `isOpen` says whether such a client is still libjack's.
    static bool holdsALostServer();
    static _jack_client* openOther(const std::string& name);
    static void closeOther(_jack_client* client, bool deactivate = false);
    static bool isOpen(_jack_client* client);

    // Universal MIDI Packet words (MIDI 1.0 protocol, group 0) of every complete message in
    // `bytes` (one JACK event may hold several), in order: data bytes without a status of their
    // own continue the last channel status (running status), real-time bytes count wherever they
    // stand, and a message cut short (or a system exclusive without its end) is dropped, never
    // completed with zeros. And the bytes of a one-word system or channel voice message (empty
    // for any other word).
    static std::vector<std::uint32_t> wordsOf(std::span<const std::uint8_t> bytes);
    static std::vector<std::uint8_t> bytesOf(std::uint32_t word);

    // Where the frames of the cycle under way lie on the JACK clock (microseconds, as
    // jack_get_time): it began `framesSinceStart` frames (jack_frames_since_cycle_start, which
    // counts from the date the server took when it began the cycle, so also for a callback that
    // runs late, after the next cycle of the server began) before `nowUsecs`, and each frame
    // lasts the nominal 1 / `sampleRate`. A count that cannot be one (not finite, negative, or
    // over a minute) leaves the start at `nowUsecs`.
    struct Cycle {
        double startUsecs = 0;
        double usecsPerFrame = 0;
        bool operator==(const Cycle&) const = default;
    };
    static Cycle cycleOf(double nowUsecs, double framesSinceStart, double sampleRate);
    // When frame `frame` of the cycle is heard through a port whose playback latency is
    // `latencyFrames` (for an input port: minus its capture latency, when it was played).
    static double heardAt(const Cycle& cycle, double frame, double latencyFrames);
    // The frame of a cycle of `frames` frames at which a message sent through a port of
    // playback latency `latencyFrames` is heard at `usecs`: 0 for a time already out of reach,
    // none for a time after the cycle.
    static std::optional<std::uint32_t> frameFor(const Cycle& cycle, double usecs, double latencyFrames,
                                                 std::uint32_t frames);

    struct State;

private:
    std::unique_ptr<State> state_;
};
