#include "engine/MIDIControlInput.h"

#include "platform/JackMidiClient.h"

MIDIControlInput::MIDIControlInput(Handler handler, MainThreadExecutor executor) {
    auto received = [handler = std::move(handler), executor = std::move(executor)](
                        std::int32_t source, const std::vector<JackMidiClient::Packet>& packets) {
        MIDIEventList list;
        for (const auto& packet : packets) list.packets.push_back({packet.hostTicks, packet.words});
        receive(list, source, handler, executor);
    };
    client_ = std::make_unique<JackMidiClient>("Ravelmint controls", JackMidiClient::SetupChanged{}, std::move(received),
                                               "Controls");
    connectSources();
}

MIDIControlInput::~MIDIControlInput() = default;

void MIDIControlInput::connectSources() { connected_ = connectEverySource(*client_, connected_); }

void MIDIControlInput::receive(const MIDIEventList& list, std::int32_t source, const Handler& handler,
                               const MainThreadExecutor& executor) {
    std::vector<MIDIControlEvent> events;
    for (std::uint32_t word : midiMessages(list))
        if (auto event = MIDIControlEvent::fromWord(word, source)) events.push_back(*event);
    if (events.empty()) return;
    executor([handler, events = std::move(events)] {
        for (const auto& event : events) handler(event);
    });
}
