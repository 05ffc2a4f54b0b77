#include "engine/MIDISetupObserver.h"

#include "platform/JackMidiClient.h"

MIDISetupObserver::MIDISetupObserver(std::function<void()> callback, MainThreadExecutor executor)
    : client_(std::make_unique<JackMidiClient>(
          "Ravelmint setup", [callback = std::move(callback), executor = std::move(executor)] { executor(callback); })) {}

MIDISetupObserver::~MIDISetupObserver() = default;
