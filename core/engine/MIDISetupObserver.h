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
// answers the callback runs as for any other change. After the observer is destroyed no
// further change is handled (a job already handed to the executor may still run; it holds
// nothing of the observer).
class MIDISetupObserver {
public:
    using Lost = std::function<void(const std::string& reason)>;

    // Opens the JACK client "Ravelmint setup"; throws JackMidiClient::Failure without a server.
    MIDISetupObserver(std::function<void()> callback, MainThreadExecutor executor = MainThread::post, Lost lost = {});
    ~MIDISetupObserver();
    MIDISetupObserver(const MIDISetupObserver&) = delete;
    MIDISetupObserver& operator=(const MIDISetupObserver&) = delete;

private:
    std::unique_ptr<JackMidiClient> client_;
};
