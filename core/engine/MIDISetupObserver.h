#pragma once

#include "config/MainThread.h"
#include "config/MainThreadExecutor.h"

#include <functional>
#include <memory>
#include <string>

class JackMidiClient;

// Tells its owner on the main thread whenever the MIDI set-up changes (a MIDI port appears,
// goes or is renamed), so the owner can read MIDISource::all() and MIDIDestination::all()
// again. The callback receives nothing. When the MIDI server goes away, `lost` hears it once
// with the reason (a sentence for people); the observer then waits for a server, and once one
// answers the callback runs as for any other change. `stalled` hears when the server has run
// no cycle for a while (true) and when it runs again (false): the server may have stopped
// answering, which only a call into it tells for sure. After the observer is destroyed no
// further change is handled (a job already handed to the executor may still run; it holds
// nothing of the observer).
//
// Opening and closing the client are calls into the server: an owner whose thread must never
// wait makes and destroys the observer elsewhere.
class MIDISetupObserver {
public:
    using Lost = std::function<void(const std::string& reason)>;
    using Stalled = std::function<void(bool stalled)>;

    // Opens the JACK client "Ravelmint setup"; throws JackMidiClient::Failure without a server.
    MIDISetupObserver(std::function<void()> callback, MainThreadExecutor executor = MainThread::post, Lost lost = {},
                      Stalled stalled = {});
    ~MIDISetupObserver();
    MIDISetupObserver(const MIDISetupObserver&) = delete;
    MIDISetupObserver& operator=(const MIDISetupObserver&) = delete;

private:
    std::unique_ptr<JackMidiClient> client_;
};
