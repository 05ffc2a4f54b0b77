#include "engine/MIDIControlInput.h"

#include "feed/HostTime.h"
#include "platform/JackMidiClient.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

struct MIDIControlInput::Link {
    std::mutex mutex;
    MIDIControlInput* input = nullptr;  // under mutex; none once the input is going
    std::atomic<bool> lost{false};      // the server went away since the input last listened
};

MIDIControlInput::MIDIControlInput(Handler handler, MainThreadExecutor executor) : link_(std::make_shared<Link>()) {
    link_->input = this;
    JackMidiClient::Callbacks callbacks;
    callbacks.received = [handler = std::move(handler), executor](std::int32_t source,
                                                                  const std::vector<JackMidiClient::Packet>& packets) {
        MIDIEventList list;
        for (const auto& packet : packets) list.add(packet.hostTicks, packet.words);
        receive(list, source, handler, executor);
    };
    callbacks.lost = [link = link_](const std::string&) { link->lost.store(true); };
    // Set-up changes are the owner's to follow, except the one that comes when the client runs
    // again after a loss: then its ports are new and nobody else knows when they are there. It
    // listens again here, on the client's thread, never on the owner's.
    callbacks.setupChanged = [link = link_] {
        if (!link->lost.exchange(false)) return;
        std::lock_guard lock(link->mutex);
        if (link->input) link->input->connectLocked();
    };
    client_ = std::make_unique<JackMidiClient>("Ravelmint controls", std::move(callbacks), "Controls");
    connectSources();
}

MIDIControlInput::~MIDIControlInput() {
    // The client's thread reaches the input no more; the client (and that thread) go next.
    std::lock_guard lock(link_->mutex);
    link_->input = nullptr;
}

void MIDIControlInput::connectSources() {
    std::lock_guard lock(link_->mutex);
    connectLocked();
}

void MIDIControlInput::connectLocked() { connected_ = connectEverySource(*client_, connected_); }

std::vector<MIDISource> MIDIControlInput::connected() const {
    std::lock_guard lock(link_->mutex);
    return connected_;
}

void MIDIControlInput::receive(const MIDIEventList& list, std::int32_t source, const Handler& handler,
                               const MainThreadExecutor& executor) {
    std::vector<std::pair<MIDIControlEvent, double>> events;
    for (const MIDIEventList::Packet& packet : list.packets) {
        const double time = HostTime::seconds(packet.timeStamp);
        for (std::uint32_t word : midiMessages(MIDIEventList{{packet}}))
            if (auto event = MIDIControlEvent::fromWord(word, source)) events.emplace_back(*event, time);
    }
    if (events.empty()) return;
    executor([handler, events = std::move(events)] {
        for (const auto& [event, time] : events) handler(event, time);
    });
}
