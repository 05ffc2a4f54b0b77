#pragma once

#include "config/MainThread.h"
#include "config/MainThreadExecutor.h"

#include <functional>
#include <memory>

class JackMidiClient;

// Tells its owner on the main thread whenever the MIDI set-up changes (a MIDI port appears,
// goes or is renamed), so the owner can read MIDISource::all() and MIDIDestination::all()
// again. The callback receives nothing. After the observer is destroyed no further change is
// handled (a job already handed to the executor may still run; it holds nothing of the
// observer).
class MIDISetupObserver {
public:
    // Opens the JACK client "Ravelmint setup"; throws JackMidiClient::Failure without a server.
    MIDISetupObserver(std::function<void()> callback, MainThreadExecutor executor = MainThread::post);
    ~MIDISetupObserver();
    MIDISetupObserver(const MIDISetupObserver&) = delete;
    MIDISetupObserver& operator=(const MIDISetupObserver&) = delete;

private:
    std::unique_ptr<JackMidiClient> client_;
};
