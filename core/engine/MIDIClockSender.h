#pragma once

#include "config/AppConfig.h"
#include "engine/MIDIClockSchedule.h"
#include "engine/PlayheadClock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

class JackMidiClient;

// Sends MIDI beat clock to one MIDI destination so that drum machines and sequencers follow
// the set. It follows a player's PlayheadClock: a worker thread ("Ravelmint MIDI clock") polls
// the playhead every clockPollInterval and hands the messages of the next clockLookahead
// seconds, each stamped with the host time its beat is heard (moved by the offset), to the
// JACK client "Ravelmint", which writes them into the cycle and at the frame heard then. The
// next clockLookahead seconds are counted from the earliest moment a message handed in now
// can be heard (the client's lead: the destination's latency and a cycle), so no message is
// handed in too late for its time.
//
// follow, send and setOffset may be called from any thread. A destination that goes away is
// found again, under the same id, when the MIDI set-up changes.
class MIDIClockSender {
public:
    class Failure : public std::runtime_error {
    public:
        enum Case { invalidConfiguration };
        Failure(Case which, const std::string& message) : std::runtime_error(message), which(which) {}
        Case which;
    };

    struct Target {
        std::optional<std::int32_t> id;          // the chosen destination; none: no clock
        std::optional<std::string> destination;  // the port `id` resolves to now
        double offset = 0;                       // seconds every message is moved later
        std::shared_ptr<PlayheadClock> clock;
    };

    // Requires clockLookahead > 2 x clockPollInterval (else Failure::invalidConfiguration);
    // throws JackMidiClient::Failure when no JACK server answers.
    explicit MIDIClockSender(const AppConfig::Sync& config);
    // Sends Stop to a running destination, then ends the worker and the client.
    ~MIDIClockSender();
    MIDIClockSender(const MIDIClockSender&) = delete;
    MIDIClockSender& operator=(const MIDIClockSender&) = delete;

    void follow(std::shared_ptr<PlayheadClock> clock);
    // The destination by id; none (or an id that is not present) sends nothing. Returns at
    // once: a new destination is found and connected on the client's own thread (a server
    // that does not answer holds that thread, never the caller); the same one again changes
    // nothing.
    void send(std::optional<std::int32_t> id);
    // Seconds by which every message is moved later (negative: earlier); used unchanged.
    void setOffset(double seconds);

    struct Shared;

private:
    void run(std::stop_token stop);

    AppConfig::Sync config_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<JackMidiClient> client_;
    std::jthread worker_;
};
