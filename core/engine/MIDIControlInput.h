#pragma once

#include "engine/MIDIControlEvent.h"
#include "engine/MIDIEventList.h"
#include "engine/MIDISource.h"
#include "config/MainThread.h"
#include "config/MainThreadExecutor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class JackMidiClient;

// The application's ear for MIDI controllers: one JACK client "Ravelmint controls" that
// listens to every MIDI source (one input port "Controls", "Controls 2" … per source) and
// hands each note, control change and pitch bend to its owner as a MIDIControlEvent, on the
// main thread. The events of one arrival (one source, one cycle of the server) reach the
// handler in one main-thread job, in their order.
//
// Made, used and destroyed on one thread at a time (opening, connecting and closing are calls
// into the server: an owner whose main thread must never wait does all three elsewhere); the
// handler's jobs go to `executor` all the same. Sources that appear later are heard after the
// next connectSources(). When the server goes away and comes back, the input listens again by
// itself, on its client's own thread, once that client runs again (the owner's own
// connectSources() may come before that and find no server yet).
class MIDIControlInput {
public:
    // An event and the host time (seconds) it came at: when the server received it, not when
    // the main thread gets to it.
    using Handler = std::function<void(const MIDIControlEvent& event, double hostTime)>;

    // Opens the client and listens to every present source. Throws JackMidiClient::Failure
    // when no JACK server answers.
    MIDIControlInput(Handler handler, MainThreadExecutor executor = MainThread::post);
    ~MIDIControlInput();
    MIDIControlInput(const MIDIControlInput&) = delete;
    MIDIControlInput& operator=(const MIDIControlInput&) = delete;

    // Drops the connections it had and listens to every source present now.
    void connectSources();
    // The sources it listened to at the last connection.
    std::vector<MIDISource> connected() const;

    // What happens to one arrival from `source` (on the MIDI thread): the control events of
    // its messages, if any, go to `handler` in one job of `executor`; otherwise nothing.
    static void receive(const MIDIEventList& list, std::int32_t source, const Handler& handler,
                        const MainThreadExecutor& executor);

    struct Link;

private:
    // connectSources() under the link's mutex.
    void connectLocked();

    std::shared_ptr<Link> link_;  // what the client's worker reaches of the input
    std::unique_ptr<JackMidiClient> client_;
    std::vector<MIDISource> connected_;  // under the link's mutex
};
