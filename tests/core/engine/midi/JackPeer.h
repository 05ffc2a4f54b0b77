#pragma once

// A test program's own JACK client on the far side of the MIDI ports: it records what reaches
// its input port (with the host time of each event's frame) and sends what it is given from
// its output port in its next cycle. Only prepared memory and atomics are touched in the
// process callback. Clients open and close through JackMidiClient, counted as the program's
// own are.
#include "fixtures/ProcessResources.h"
#include "fixtures/Waiting.h"
#include "platform/JackMidiClient.h"
#include <jack/jack.h>
#include <jack/midiport.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace midi_test {

inline double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The median of `values` (of an even count, the upper middle one), NaN for none: timing checks
// take it, so that what a loaded machine delivered late now and then does not count.
inline double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Waits for what is expected to arrive; a case that must see something not arrive sleeps
// instead. Messages cross the server in milliseconds; the default is a busy machine's time for
// them, when the server's cycles and the test's threads wait seconds for a processor.
template <typename Condition>
bool waitFor(Condition condition, double seconds = 10.0) {
    return Fixtures::waitFor(condition, seconds, std::chrono::milliseconds(2));
}

// The host time at which the cycle under way began, by JACK's own times and never by the
// program's rule: the date the server took when it began the cycle (the frames since then,
// jack_frames_since_cycle_start), whenever the process callback runs.
inline double cycleStart(jack_client_t* client, double sampleRate, double hostMinusJack) {
    const double since = jack_frames_since_cycle_start(client);
    return static_cast<double>(jack_get_time()) / 1e6 + hostMinusJack - since / sampleRate;
}

// The longest playback latency JACK reports for `port`, in frames.
inline jack_nframes_t playbackLatency(jack_port_t* port) {
    jack_latency_range_t range{0, 0};
    if (port) jack_port_get_latency_range(port, JackPlaybackLatency, &range);
    return range.max;
}

struct Received {
    double time = 0;  // host seconds at which it is heard
    std::vector<std::uint8_t> bytes;
};

class JackPeer {
public:
    enum Ports { inputAndOutput, inputOnly, outputOnly };
    // How what reaches the input port is heard: where it arrives (a program's port), or as
    // through an output of the system: the playback latency JACK gives the system's outputs
    // (a period, two in asynchronous mode, where the callbacks run a period ahead of what is
    // played), which the input port reports, as JACK's MIDI outputs do, and which what it
    // records is heard later by, as JACK has it at each cycle.
    enum Heard { asItArrives, throughTheSystem };

    // Opens client `name` with an input port `inPort` and an output port `outPort` (or only
    // one of them: a client that both listens to a program and feeds it forms a loop, which
    // JACK runs a cycle late). It keeps the first `capacity` events it receives.
    explicit JackPeer(const std::string& name, Ports ports = inputAndOutput, const std::string& inPort = "in",
                      const std::string& outPort = "out", std::size_t capacity = 4096, Heard heard = asItArrives)
        : slots_(capacity) {
        client_ = JackMidiClient::openOther(name);
        if (!client_) return;
        if (ports != outputOnly)
            in_ = jack_port_register(client_, inPort.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (ports != inputOnly)
            out_ = jack_port_register(client_, outPort.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        ok_ = (ports == outputOnly || in_) && (ports == inputOnly || out_);
        if (in_) inName_ = jack_port_name(in_);
        if (out_) outName_ = jack_port_name(out_);
        if (heard == throughTheSystem) {
            system_ = jack_port_by_name(client_, "system:playback_1");
            ok_ = ok_ && system_;
            jack_set_latency_callback(client_, &JackPeer::latency, this);
        }
        jack_set_process_callback(client_, &JackPeer::process, this);
        rate_ = jack_get_sample_rate(client_);
        hostMinusJack_ = monotonicSeconds() - static_cast<double>(jack_get_time()) / 1e6;
        jack_activate(client_);
    }
    ~JackPeer() { JackMidiClient::closeOther(client_, true); }
    JackPeer(const JackPeer&) = delete;
    JackPeer& operator=(const JackPeer&) = delete;

    // Whether its ports are there and its client is still libjack's (see JackMidiClient::isOpen).
    bool ok() const { return client_ && ok_ && JackMidiClient::isOpen(client_); }
    const std::string& inName() const { return inName_; }
    const std::string& outName() const { return outName_; }
    jack_nframes_t sampleRate() const { return jack_get_sample_rate(client_); }
    jack_nframes_t period() const { return jack_get_buffer_size(client_); }
    double periodSeconds() const { return static_cast<double>(period()) / sampleRate(); }
    // Has the server run cycles of `frames` frames; returns once it does (false: refused).
    bool setPeriod(jack_nframes_t frames) const { return jack_set_buffer_size(client_, frames) == 0; }
    // The cycles this client has run.
    std::uint64_t cycles() const { return cycles_.load(); }

    // Waits until its output port (its input port when it has none) has a connection, then
    // lets the cycle that takes it in pass: a message sent once before that is lost. A program
    // connects in a cycle or two on a quiet machine, and seconds later on a busy one, where the
    // server's cycles wait.
    bool waitConnected(double seconds = 10.0) const {
        jack_port_t* port = out_ ? out_ : in_;
        if (!waitFor([&] { return port && jack_port_connected(port) > 0; }, seconds)) return false;
        // Two cycles of its own: the one under way may still run on the graph before.
        const std::uint64_t seen = cycles_.load();
        return waitFor([&] { return cycles_.load() >= seen + 2; }, seconds);
    }

    // Sends these messages in the next cycle, in order, all at frame 0; returns once they are
    // out (with the host time of that cycle's start).
    double send(const std::vector<std::vector<std::uint8_t>>& messages) {
        {
            std::lock_guard lock(sendMutex_);
            outgoing_ = messages;
        }
        sentAt_.store(0);
        sendRequested_.store(true);
        waitFor([&] { return !sendRequested_.load(); });
        return sentAt_.load();
    }

    // Everything received since the start or the last `clear`.
    std::vector<Received> received() const {
        std::vector<Received> result;
        const std::size_t n = std::min(count_.load(std::memory_order_acquire), slots_.size());
        for (std::size_t i = cleared_.load(); i < n; ++i)
            result.push_back({slots_[i].time, {slots_[i].bytes.begin(), slots_[i].bytes.begin() + slots_[i].size}});
        return result;
    }
    // Forgets what was received so far. Only the process callback writes the count (resetting
    // it from here could be undone by a cycle in flight), so this moves the reading start.
    void clear() { cleared_.store(count_.load(std::memory_order_acquire)); }

private:
    struct Slot {
        double time = 0;
        std::size_t size = 0;
        std::array<std::uint8_t, 8> bytes{};
    };

    // Through the system: the input port reports the system outputs' latency, and JACK passes
    // it on to the ports that feed it.
    static void latency(jack_latency_callback_mode_t mode, void* data) {
        auto& self = *static_cast<JackPeer*>(data);
        if (mode != JackPlaybackLatency || !self.in_) return;
        jack_latency_range_t range{0, 0};
        jack_port_get_latency_range(self.system_, JackPlaybackLatency, &range);
        jack_port_set_latency_range(self.in_, JackPlaybackLatency, &range);
    }

    static int process(jack_nframes_t frames, void* data) {
        auto& self = *static_cast<JackPeer*>(data);
        self.cycles_.fetch_add(1, std::memory_order_relaxed);
        const double start = cycleStart(self.client_, self.rate_, self.hostMinusJack_);
        const double secondsPerFrame = 1 / self.rate_;

        if (!self.in_) return self.writeOutput(frames, start);
        // Heard as the system's outputs are now, as JACK sets them for the period under way.
        const double later = static_cast<double>(playbackLatency(self.system_));
        void* in = jack_port_get_buffer(self.in_, frames);
        const std::uint32_t events = jack_midi_get_event_count(in);
        std::size_t n = self.count_.load(std::memory_order_relaxed);
        for (std::uint32_t i = 0; i < events && n < self.slots_.size(); ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) != 0) continue;
            Slot& slot = self.slots_[n++];
            slot.time = start + (event.time + later) * secondsPerFrame;
            slot.size = std::min(event.size, slot.bytes.size());
            std::copy_n(event.buffer, slot.size, slot.bytes.begin());
        }
        self.count_.store(n, std::memory_order_release);
        return self.writeOutput(frames, start);
    }

    int writeOutput(jack_nframes_t frames, double start) {
        if (!out_) return 0;
        void* out = jack_port_get_buffer(out_, frames);
        jack_midi_clear_buffer(out);
        if (sendRequested_.load() && sendMutex_.try_lock()) {
            for (const auto& message : outgoing_) jack_midi_event_write(out, 0, message.data(), message.size());
            sendMutex_.unlock();
            sentAt_.store(start);
            sendRequested_.store(false);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* system_ = nullptr;  // through the system only
    std::string inName_, outName_;
    bool ok_ = false;
    double hostMinusJack_ = 0;
    double rate_ = 0;
    std::vector<Slot> slots_;  // prepared before the process callback runs
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> cleared_{0};
    std::atomic<std::uint64_t> cycles_{0};  // process callbacks run
    std::mutex sendMutex_;
    std::vector<std::vector<std::uint8_t>> outgoing_;
    std::atomic<bool> sendRequested_{false};
    std::atomic<double> sentAt_{0};
};

// The private server of scripts/with-midi, which a test may take away (as if it had crashed)
// and bring back under the same name. Each call returns once the change is done, as the
// script's state file tells: probing with clients while the server starts can hang libjack.
class Server {
public:
    static bool controllable() { return std::getenv("RAVELMINT_MIDI_CONTROL_PID") && std::getenv("RAVELMINT_MIDI_STATE_FILE"); }
    static bool stop() { return signal(SIGUSR1) && waitFor([] { return state() == "stopped"; }, 10); }
    // Starts it again; then waits until a client may open, which also needs the program's own
    // clients of the server that went away to be closed. Each wait ends when that comes, and
    // allows what a busy machine takes (scripts/with-midi gives a start 60 s).
    static bool start() { return startAlone() && waitFor([] { return answers(); }, 60); }
    // Starts it again without opening a client: for a test that holds a client of the server
    // that went away on purpose, while this process may open none.
    static bool startAlone() { return signal(SIGUSR2) && waitFor([] { return state() != "stopped"; }, 70) && runs(); }
    static bool runs() { return state() == "running"; }
    // The server's process: the script's child named "jackd" (none when it is not running).
    static std::optional<pid_t> pid() {
        const char* script = std::getenv("RAVELMINT_MIDI_CONTROL_PID");
        if (!script) return std::nullopt;
        for (const Fixtures::ProcessEntry& process : Fixtures::processes())
            if (process.name == "jackd" && process.parent == pid_t(std::atol(script))) return process.pid;
        return std::nullopt;
    }
    // Whether a client may open now: the server runs, and the program's own clients of a
    // server that went away are closed.
    static bool answers() {
        jack_client_t* probe = JackMidiClient::openOther("probe");
        if (!probe) return false;
        JackMidiClient::closeOther(probe);
        return true;
    }
    // The size of the server's log, and what it wrote after `from` bytes (the script names the
    // file in RAVELMINT_MIDI_LOG_FILE).
    static std::uintmax_t logSize() {
        const char* path = std::getenv("RAVELMINT_MIDI_LOG_FILE");
        std::error_code error;
        return path ? std::filesystem::file_size(path, error) : 0;
    }
    static std::string logAfter(std::uintmax_t from) {
        const char* path = std::getenv("RAVELMINT_MIDI_LOG_FILE");
        std::ifstream file(path ? path : "");
        file.seekg(static_cast<std::streamoff>(from));
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

private:
    static bool signal(int which) {
        const char* pid = std::getenv("RAVELMINT_MIDI_CONTROL_PID");
        return pid && ::kill(static_cast<pid_t>(std::atol(pid)), which) == 0;
    }
    static std::string state() {
        const char* path = std::getenv("RAVELMINT_MIDI_STATE_FILE");
        std::ifstream file(path ? path : "");
        std::string word;
        file >> word;
        return word;
    }
};

// Takes the server away for as long as it lives, and brings it back at the end whatever the
// test did meanwhile, so later cases find it.
class ServerAway {
public:
    ServerAway() : stopped_(Server::stop()) {}
    ~ServerAway() {
        if (!Server::runs()) Server::start();
    }
    ServerAway(const ServerAway&) = delete;
    ServerAway& operator=(const ServerAway&) = delete;
    bool stopped() const { return stopped_; }

private:
    bool stopped_;
};

// Stops the server's process (SIGSTOP) for as long as it lives, as a server that stops
// answering: every call into it waits. It goes on (SIGCONT) at the end, or on `resume`, or by
// itself after `seconds`, so a case whose own thread waits for the server still ends.
class ServerStopped {
public:
    explicit ServerStopped(double seconds = 30) : pid_(Server::pid()) {
        if (!pid_ || ::kill(*pid_, SIGSTOP) != 0) {
            pid_.reset();
            return;
        }
        guard_ = std::thread([this, seconds] {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return resumed_; })) {
                ::kill(*pid_, SIGCONT);
                expired_ = true;
            }
        });
    }
    ~ServerStopped() { resume(); }
    ServerStopped(const ServerStopped&) = delete;
    ServerStopped& operator=(const ServerStopped&) = delete;

    bool stopped() const { return pid_.has_value(); }
    // Whether it went on by itself before `resume`.
    bool expired() {
        std::lock_guard lock(mutex_);
        return expired_;
    }
    void resume() {
        if (!pid_) return;
        {
            std::lock_guard lock(mutex_);
            resumed_ = true;
        }
        changed_.notify_all();
        if (guard_.joinable()) guard_.join();
        ::kill(*pid_, SIGCONT);
    }

private:
    std::optional<pid_t> pid_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool resumed_ = false;
    bool expired_ = false;
    std::thread guard_;
};

// Collects main-thread jobs; the test runs them as the main thread would.
class JobQueue {
public:
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    std::size_t runAll() {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) job();
        return jobs.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> jobs_;
};

}  // namespace midi_test
