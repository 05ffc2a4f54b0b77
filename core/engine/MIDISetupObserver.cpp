/*
 * Watches for MIDI setup changes by owning a JACK client whose callbacks pass each notice to the
 * given executor, so the caller's functions run wherever that executor runs them.
 */
#include "engine/MIDISetupObserver.h"

#include "platform/JackMidiClient.h"

namespace {

JackMidiClient::Callbacks callbacksOf(std::function<void()> callback, const MainThreadExecutor& executor,
                                      MIDISetupObserver::Lost lost, MIDISetupObserver::Stalled stalled) {
    JackMidiClient::Callbacks callbacks;
    callbacks.setupChanged = [callback = std::move(callback), executor] { executor(callback); };
    // An empty function stays unset; wrapped, it would throw std::bad_function_call when called.
    if (lost)
        callbacks.lost = [lost = std::move(lost), executor](const std::string& reason) {
            // `reason` is copied because the executor may run this after the reference has ended.
            executor([lost, reason] { lost(reason); });
        };
    if (stalled)
        callbacks.stalled = [stalled = std::move(stalled), executor](bool now) { executor([stalled, now] { stalled(now); }); };
    return callbacks;
}

}  // namespace

MIDISetupObserver::MIDISetupObserver(std::function<void()> callback, MainThreadExecutor executor, Lost lost, Stalled stalled)
    : client_(std::make_unique<JackMidiClient>(
          "Ravelmint setup", callbacksOf(std::move(callback), executor, std::move(lost), std::move(stalled)))) {}

// Defined here because unique_ptr needs the complete JackMidiClient type to delete it.
MIDISetupObserver::~MIDISetupObserver() = default;
