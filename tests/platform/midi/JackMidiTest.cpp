// Runs under scripts/with-midi: two JACK clients on the private server, one with a MIDI output
// port and one with a MIDI input port, connected; what one sends in a cycle the other must
// receive in that cycle (or, while the graph settles, the next), byte for byte and at the
// same frame offsets.
#include "fixtures/Waiting.h"
#include "platform/JackMidiClient.h"
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Message {
    jack_nframes_t offset;  // frames into the cycle
    std::vector<std::uint8_t> bytes;
    bool operator==(const Message&) const = default;
};

// One JACK client with one MIDI port; its process callback is set by the owner.
class MidiClient {
public:
    MidiClient(const std::string& name, const char* portName, JackPortFlags direction) {
        client = JackMidiClient::openOther(name);
        if (client) port = jack_port_register(client, portName, JACK_DEFAULT_MIDI_TYPE, direction, 0);
    }
    ~MidiClient() {
        JackMidiClient::closeOther(client);
    }
    MidiClient(const MidiClient&) = delete;
    MidiClient& operator=(const MidiClient&) = delete;

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
};

// Once asked to, writes `messages` into its port in every cycle until `delivered` is set (a
// connection made just before may take effect a cycle or two later), then sets `finished`.
// `cycleStart` is the first frame of the last cycle it wrote in. The callback only touches
// memory prepared beforehand and atomics.
struct Sender {
    MidiClient midi;
    const std::vector<Message>* messages = nullptr;
    const std::atomic<bool>* delivered = nullptr;
    std::atomic<bool> requested{false};
    std::atomic<bool> finished{false};
    std::atomic<int> writeErrors{0};
    jack_nframes_t cycleStart = 0;

    static int process(jack_nframes_t frames, void* data) {
        auto& s = *static_cast<Sender*>(data);
        void* buffer = jack_port_get_buffer(s.midi.port, frames);
        jack_midi_clear_buffer(buffer);
        if (!s.requested.load() || s.finished.load()) return 0;
        if (s.delivered->load()) {
            s.finished.store(true);
            return 0;
        }
        for (const Message& m : *s.messages) {
            if (jack_midi_event_write(buffer, m.offset, m.bytes.data(), m.bytes.size()) != 0) ++s.writeErrors;
        }
        s.cycleStart = jack_last_frame_time(s.midi.client);
        return 0;
    }
};

// Keeps the events of the first cycle in which any arrive.
struct Receiver {
    struct Slot {
        jack_nframes_t offset = 0;
        std::size_t size = 0;
        std::array<std::uint8_t, 16> bytes{};
    };
    MidiClient midi;
    std::array<Slot, 32> slots{};
    std::size_t count = 0;
    jack_nframes_t cycleStart = 0;
    std::atomic<bool> received{false};

    static int process(jack_nframes_t frames, void* data) {
        auto& r = *static_cast<Receiver*>(data);
        void* buffer = jack_port_get_buffer(r.midi.port, frames);
        const std::uint32_t events = jack_midi_get_event_count(buffer);
        if (events == 0 || r.received.load()) return 0;
        for (std::uint32_t i = 0; i < events && r.count < r.slots.size(); ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            Slot& slot = r.slots[r.count++];
            slot.offset = event.time;
            slot.size = std::min(event.size, slot.bytes.size());
            std::copy_n(event.buffer, slot.size, slot.bytes.begin());
        }
        r.cycleStart = jack_last_frame_time(r.midi.client);
        r.received.store(true);
        return 0;
    }

    std::vector<Message> messages() const {
        std::vector<Message> result;
        for (std::size_t i = 0; i < count; ++i)
            result.push_back({slots[i].offset, {slots[i].bytes.begin(), slots[i].bytes.begin() + static_cast<std::ptrdiff_t>(slots[i].size)}});
        return result;
    }
};

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    return Fixtures::waitFor(condition, std::chrono::duration<double>(limit).count(), std::chrono::milliseconds(2));
}

TEST(JackMidi, ANoteOnTravelsBetweenConnectedClients) {
    ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "run this suite under scripts/with-midi";
    const std::string suffix = std::to_string(getpid());
    Sender sender{MidiClient("ravelmint-send-" + suffix, "out", JackPortIsOutput)};
    Receiver receiver{MidiClient("ravelmint-receive-" + suffix, "in", JackPortIsInput)};
    ASSERT_NE(sender.midi.port, nullptr) << "cannot open the sending client";
    ASSERT_NE(receiver.midi.port, nullptr) << "cannot open the receiving client";
    EXPECT_STREQ(jack_port_type(sender.midi.port), JACK_DEFAULT_MIDI_TYPE);
    EXPECT_EQ(jack_get_sample_rate(sender.midi.client), 44100u);
    const jack_nframes_t period = jack_get_buffer_size(sender.midi.client);
    EXPECT_EQ(period, 256u);

    // In time order, as a port buffer requires; the last one on the cycle's last frame.
    const std::vector<Message> messages = {
        {0, {0x90, 60, 100}},                        // note on, middle C
        {17, {0xB0, 7, 64}},                         // channel volume
        {100, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}, // identity request (SysEx)
        {period - 1, {0x80, 60, 0}},                 // note off
    };
    sender.messages = &messages;
    sender.delivered = &receiver.received;
    jack_set_process_callback(sender.midi.client, &Sender::process, &sender);
    jack_set_process_callback(receiver.midi.client, &Receiver::process, &receiver);
    ASSERT_EQ(jack_activate(sender.midi.client), 0);
    ASSERT_EQ(jack_activate(receiver.midi.client), 0);

    const std::string from = jack_port_name(sender.midi.port), to = jack_port_name(receiver.midi.port);
    ASSERT_EQ(jack_connect(sender.midi.client, from.c_str(), to.c_str()), 0) << from << " -> " << to;
    EXPECT_TRUE(waitFor([&] { return jack_port_connected_to(sender.midi.port, to.c_str()) != 0; }));

    sender.requested = true;
    ASSERT_TRUE(waitFor([&] { return sender.finished.load(); })) << "nothing arrived";
    EXPECT_EQ(sender.writeErrors.load(), 0);
    EXPECT_EQ(receiver.messages(), messages);
    // Normally the receiver runs after the sender in the same cycle; while the graph is
    // being re-ordered for the new connection it may read them one cycle later.
    EXPECT_TRUE(receiver.cycleStart == sender.cycleStart || receiver.cycleStart == sender.cycleStart + period)
        << "written in the cycle at " << sender.cycleStart << ", read in the cycle at " << receiver.cycleStart;

    jack_deactivate(sender.midi.client);
    jack_deactivate(receiver.midi.client);
}

TEST(JackMidi, TheServerListsMidiPortsByType) {
    const std::string suffix = std::to_string(getpid());
    MidiClient a("ravelmint-list-a-" + suffix, "midi_out", JackPortIsOutput);
    MidiClient b("ravelmint-list-b-" + suffix, "midi_in", JackPortIsInput);
    ASSERT_NE(a.port, nullptr);
    ASSERT_NE(b.port, nullptr);
    ASSERT_EQ(jack_activate(a.client), 0);
    ASSERT_EQ(jack_activate(b.client), 0);
    auto list = [&](unsigned long flags) {
        std::vector<std::string> names;
        if (const char** ports = jack_get_ports(a.client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
            for (const char** p = ports; *p; ++p) names.emplace_back(*p);
            jack_free(ports);
        }
        return names;
    };
    const auto outputs = list(JackPortIsOutput), inputs = list(JackPortIsInput);
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), jack_port_name(a.port)), outputs.end());
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), jack_port_name(b.port)), inputs.end());
    EXPECT_EQ(std::find(outputs.begin(), outputs.end(), jack_port_name(b.port)), outputs.end());
    // The dummy backend's own ports carry audio, not MIDI.
    for (const auto& name : outputs) EXPECT_EQ(name.rfind("system:", 0), std::string::npos) << name;
}

}  // namespace
