#pragma once

// A controller of the test's own that turns a knob far faster than a hand can: a JACK client
// with one MIDI output port that sends a list of control changes at an even rate, each at its
// own frame, from the cycle after `start()` on, and notes when each went out. Its process
// callback touches only the prepared lists and atomics.
#include "platform/JackMidiClient.h"
#include <jack/jack.h>
#include <jack/midiport.h>

#include <time.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace midi_test {

class KnobFlood {
public:
    // One control change on channel 1: its number and value.
    struct Change {
        std::uint8_t number;
        std::uint8_t value;
    };

    // Opens client `name` with the output port "out".
    explicit KnobFlood(const std::string& name) {
        client_ = JackMidiClient::openOther(name);
        if (!client_) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &KnobFlood::process, this);
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        hostMinusJack_ = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9 - double(jack_get_time()) / 1e6;
        jack_activate(client_);
    }
    ~KnobFlood() { JackMidiClient::closeOther(client_, true); }
    KnobFlood(const KnobFlood&) = delete;
    KnobFlood& operator=(const KnobFlood&) = delete;

    bool ok() const { return client_ && out_; }
    std::string outName() const { return jack_port_name(out_); }

    // Control `number` swept the way a hand sweeps a knob, only faster: `count` values that
    // step by one between `low` and `high`, up and down, starting at `low`.
    static std::vector<Change> sweep(std::uint8_t number, std::size_t count, std::uint8_t low, std::uint8_t high) {
        std::vector<Change> changes;
        int value = low, step = 1;
        for (std::size_t i = 0; i < count; ++i) {
            changes.push_back({number, std::uint8_t(value)});
            if (value + step > high || value + step < low) step = -step;
            value += step;
        }
        return changes;
    }

    // Sends `changes`, `perSecond` of them a second, from the next cycle on. Call it again
    // only once `done()`.
    void start(std::vector<Change> changes, double perSecond) {
        changes_ = std::move(changes);
        sentAt_.assign(changes_.size(), 0);
        framesApart_ = double(jack_get_sample_rate(client_)) / perSecond;
        next_.store(0);
        startFrame_ = jack_frame_time(client_) + jack_get_buffer_size(client_);
        running_.store(true, std::memory_order_release);
    }

    // Whether every change has gone out.
    bool done() const { return !running_.load(std::memory_order_acquire); }
    // The host time (CLOCK_MONOTONIC seconds) at which change `i` went out, once done.
    double sentAt(std::size_t i) const { return sentAt_.at(i); }

private:
    static int process(jack_nframes_t frames, void* data) {
        auto& self = *static_cast<KnobFlood*>(data);
        void* out = jack_port_get_buffer(self.out_, frames);
        jack_midi_clear_buffer(out);
        if (!self.running_.load(std::memory_order_acquire)) return 0;
        const jack_nframes_t cycleFrame = jack_last_frame_time(self.client_);
        std::size_t next = self.next_.load(std::memory_order_relaxed);
        while (next < self.changes_.size()) {
            // Frame counts wrap around; their difference does not.
            const auto due = jack_nframes_t(self.startFrame_ + jack_nframes_t(double(next) * self.framesApart_));
            const auto offset = std::int32_t(due - cycleFrame);
            if (offset >= std::int32_t(frames)) break;
            const std::uint8_t message[3] = {0xB0, self.changes_[next].number, self.changes_[next].value};
            // A change whose frame has passed (a late first cycle) goes out at once.
            const auto at = jack_nframes_t(offset < 0 ? 0 : offset);
            if (jack_midi_event_write(out, at, message, sizeof message) != 0) break;  // buffer full: next cycle
            // The whole cycle's buffer reaches its readers now, whatever frame it names.
            self.sentAt_[next] = double(jack_get_time()) / 1e6 + self.hostMinusJack_;
            ++next;
        }
        self.next_.store(next, std::memory_order_relaxed);
        if (next == self.changes_.size()) self.running_.store(false, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    double hostMinusJack_ = 0;
    std::vector<Change> changes_;
    std::vector<double> sentAt_;
    double framesApart_ = 1;
    jack_nframes_t startFrame_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> running_{false};
};

}  // namespace midi_test
