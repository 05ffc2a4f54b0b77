#pragma once

#include "engine/MIDIEventList.h"
#include "engine/MIDIForwardSchedule.h"
#include "engine/MIDIRoute.h"
#include "engine/MIDISource.h"
#include "engine/PlayheadClock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class JackMidiClient;

// Forwards MIDI from controllers to other MIDI devices in time with the set. The JACK client
// "Ravelmint forwarding" listens to every source (input ports "Controllers" …) and, for each
// source with a route, sends its channel messages to the route's destination (output ports
// "Forwarded" …): presses are held back to the next line of their grid on the followed
// playhead unless they came at most `tolerance` of a step late, notes are transposed, and
// each release keeps its press's delay and transpose. Delayed messages are handed to the
// client at once with their future time. A press counts as coming when it can first be heard
// through the client (its lead: the destination's latency and a cycle after it came).
//
// follow, setOffset and setRoutes may be called from any thread. Until routes come nothing is
// forwarded; without a clock position everything goes out at once.
class MIDIForwarder {
public:
    struct State {
        std::map<std::int32_t, MIDIRoute> routes;                       // by source id
        std::map<std::int32_t, std::optional<std::string>> destinations;  // by source id: the route's destination port now
        std::shared_ptr<PlayheadClock> clock;
        double offset = 0;     // seconds: the grid lies this much later than the clock says
        double tolerance = 0;  // share of a grid step
        MIDIForwardSchedule schedule;
    };

    // Opens the client and listens to every present source; throws JackMidiClient::Failure
    // when no JACK server answers.
    MIDIForwarder();
    ~MIDIForwarder();
    MIDIForwarder(const MIDIForwarder&) = delete;
    MIDIForwarder& operator=(const MIDIForwarder&) = delete;

    void follow(std::shared_ptr<PlayheadClock> clock);
    void setOffset(double seconds);
    // Replaces all routes (one per source; of two for one source the last counts). The
    // presses waiting for their releases are kept. Returns at once: a route keeps the port it
    // had while its destination stays, and the ports of new destinations are found and
    // connected on the client's own thread (a server that does not answer holds that thread,
    // never the caller).
    void setRoutes(const std::vector<MIDIRoute>& routes, double tolerance);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<JackMidiClient> client_;
};
