#include "engine/MIDISetupObserver.h"

#include "platform/JackMidiClient.h"

namespace {

JackMidiClient::Callbacks callbacksOf(std::function<void()> callback, const MainThreadExecutor& executor,
                                      MIDISetupObserver::Lost lost) {
    JackMidiClient::Callbacks callbacks;
    callbacks.setupChanged = [callback = std::move(callback), executor] { executor(callback); };
    if (lost)
        callbacks.lost = [lost = std::move(lost), executor](const std::string& reason) {
            executor([lost, reason] { lost(reason); });
        };
    return callbacks;
}

}  // namespace

MIDISetupObserver::MIDISetupObserver(std::function<void()> callback, MainThreadExecutor executor, Lost lost)
    : client_(std::make_unique<JackMidiClient>("Ravelmint setup", callbacksOf(std::move(callback), executor, std::move(lost)))) {}

MIDISetupObserver::~MIDISetupObserver() = default;
