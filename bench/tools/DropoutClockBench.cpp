// dropout-clock-bench: where the engine's MIDI clock puts the beat against the beat that is
// heard, at a cold Play and after disturbances of the sound server and of JACK.
//
//     scripts/with-midi scripts/with-audio --realtime build/bench/dropout-clock-bench --server pulse
//     scripts/with-midi scripts/with-audio --realtime build/bench/dropout-clock-bench --server pulse-jack
//     scripts/with-midi bench/tools/with-pipewire build/bench/dropout-clock-bench --server pipewire
//         [--stops KIND,KIND...] [--stall SECONDS] [--lead SECONDS] [--spacing SECONDS]
//         [--midi system|client] [--settle SECONDS] [--engine PATH] [--dump PATH]
//
// RAVELMINT_MIDI_MODE=async before scripts/with-midi runs JACK in its default asynchronous mode
// (what clients write in a cycle is played a period later), RAVELMINT_MIDI_PERIOD sets its
// period (256 frames by default); both show in the report.
//
// Plays a set of click tracks at 126 BPM (a click starts exactly on every beat) through the
// engine program from its first beat, which sends its MIDI clock to a JACK client of this
// program, and disturbs what plays it once every --spacing seconds (default 15), the first
// after --lead seconds (default 20), in the order of --stops (default
// "sound,jack,xrun,bufsize,pause"):
//   - sound: the sound server stops (SIGSTOP, then SIGCONT) for --stall seconds (default 0.5);
//   - jack: the JACK server stops for --stall seconds;
//   - xrun: one JACK client of this program takes one and a half periods for one cycle, an
//     xrun without silence of its own;
//   - bufsize: the JACK period changes (jack_set_buffer_size): halved, and the next time back;
//   - pause: the sound server stops, Pause is asked meanwhile, and Play once it goes on.
//
// The recorders are JACK clients of this program, one for the clock and one for the JACK
// sink, that place what they record by JACK's own times, never by the engine's rule: a frame
// of a cycle lies at JACK's frame count of that cycle (jack_last_frame_time) plus its offset,
// heard the playback latency JACK reports for the port it came from later
// (jack_port_get_latency_range: JACK's period, or two in asynchronous mode, for the system's
// outputs), and the cycle begins when the server took its begin date
// (jack_frames_since_cycle_start). The clock's recorder's MIDI input reports the latency of
// the system's audio outputs, as a hardware MIDI output of JACK does (JACK's MIDI drivers give
// their playback ports a period, or two in asynchronous mode); with --midi client it reports
// none and hears the clock where it arrives, as a synthesizer that is a JACK client does.
// --settle waits that long between starting the engine (whose JACK clients join the graph
// then) and playing; by default the set plays at once, as on a cold Play. The heard beat is
// the click as the sink plays it:
//   - pulse: PulseAudio's null sink "ravelmint_main" of scripts/with-audio, recorded from its
//     monitor, with the server's own readings of the record stream (a null sink plays
//     nothing: its time is what "heard" means there); the clock's beats at the host time of
//     their frame;
//   - pulse-jack: a JACK sink loaded into that PulseAudio daemon (module-jack-sink, in Debian's
//     pulseaudio-module-jack, connected to the system's outputs as it connects by default),
//     recorded from its left port by the recorder, in the same frames as the clock;
//   - pipewire: PipeWire's PulseAudio service (bench/tools/with-pipewire) with its null sink,
//     recorded from its monitor as for pulse.
// --dump writes every heard beat and every clock beat (host seconds, one a line, "heard" or
// "clock" first, then the heard frame where JACK recorded it), each disturbance's end
// ("resumed", its kind) and every MIDI message received ("midi", time, frame, status byte).
// Prints one JSON line:
//   - "jack": the JACK server's mode, "period": its frames at the start;
//   - "startMs": the Start's heard time minus the heard click nearest to it (the cold Play);
//     "firstBeatsMs": the median of the clock's first eight beats against the heard ones;
//   - "baselineMs": the clock's beat minus the heard beat before the first disturbance (median);
//   - "stops": for each disturbance, "kind", "offsetMs" (the clock's beat minus the heard beat,
//     median of the beats in a second around 1, 2, 5 and 10 s after it ended, null where none),
//     "within10msAfterS" (from its end, or from the first clock beat after it where that comes
//     later, as after a pause, until every later beat lies within 10 ms of the heard one; null
//     when that never comes before the next), "settledAfterS" (the same within 3 ms of the
//     baseline), "worstMs" (the largest difference from the heard beat after it) and
//     "clockBpm" (the slowest and the fastest tempo of the clock from 2 s after it to the
//     next, each over two bars); offsets here are medians of five beats, as a beat delivered
//     late on its own (a late JACK cycle) is no offset of the clock; "offBeats" counts the
//     single beats more than 10 ms off from a second after its end (or the first beat) on;
//   - "heardBpm": the slowest and fastest tempo of the heard clicks away from the disturbances;
//   - "strayBeats": clock beats more than 5 ms off the beats around them;
//   - "startsReceived", "stopsReceived": Starts and Stops received (one Start and one Stop
//     asked for, one more of each for every pause).
#include "LongRun.h"

#include "core/engine/midi/JackPeer.h"
#include "platform/Decimal.h"
#include "platform/JackMidiClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <pulse/pulseaudio.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double setBPM = 126;
constexpr double beatSeconds = 60 / setBPM;
constexpr double clickThreshold = 0.05;

using midi_test::median;

// Finds click onsets in a recording as it comes: the first frame above the threshold after a
// quarter of a beat below it.
class Onsets {
public:
    explicit Onsets(double rate = 44100) : quietFrames_(static_cast<std::int64_t>(beatSeconds / 4 * rate)) {}
    // Whether this sample begins a click.
    bool add(float sample) {
        if (std::abs(sample) > clickThreshold) {
            const bool onset = quiet_ >= quietFrames_;
            quiet_ = 0;
            return onset;
        }
        ++quiet_;
        return false;
    }

private:
    std::int64_t quietFrames_;
    std::int64_t quiet_ = 0;
};

// One beat as recorded: the host time at which it is heard and, where JACK recorded it, the
// frame (JACK's frame count plus the port's playback latency) at which it is heard.
struct Heard {
    double time = 0;
    double frame = NAN;
};

// The main sink's monitor (PulseAudio's or PipeWire's null sink), with the server's own raw
// readings of the record stream: at the reading's time, the sink plays what the server last
// wrote into the stream less the monitor's latency and plus the sink's (the monitor gets
// audio as the sink takes it). A null sink plays nothing, so this is what "heard" means there;
// it comes through the record side of the server, apart from what the engine reads of its
// playback stream. Each frame takes the median reading of the second around it.
class MonitorHeard {
public:
    MonitorHeard() {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "dropout-clock-bench");
        pa_context_set_state_callback(context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }, loop_);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(loop_);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), 2};
        stream_ = pa_context_get_state(context_) == PA_CONTEXT_READY ? pa_stream_new(context_, "monitor", &spec, nullptr) : nullptr;
        if (stream_) {
            pa_stream_set_state_callback(stream_, [](pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }, loop_);
            pa_stream_set_read_callback(stream_, [](pa_stream*, std::size_t, void* self) { static_cast<MonitorHeard*>(self)->read(); }, this);
            pa_stream_set_latency_update_callback(stream_, [](pa_stream*, void* self) { static_cast<MonitorHeard*>(self)->takeReading(); }, this);
            const auto unset = static_cast<std::uint32_t>(-1);
            pa_buffer_attr attributes{unset, unset, unset, unset, static_cast<std::uint32_t>(441 * 2 * sizeof(float))};
            pa_stream_connect_record(stream_, "ravelmint_main.monitor", &attributes,
                                     static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY));
            while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) && pa_stream_get_state(stream_) != PA_STREAM_READY)
                pa_threaded_mainloop_wait(loop_);
        }
        const bool ready = stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(loop_);
        if (!ready) {
            std::fprintf(stderr, "dropout-clock-bench: cannot record ravelmint_main.monitor\n");
            std::exit(1);
        }
    }
    ~MonitorHeard() {
        pa_threaded_mainloop_lock(loop_);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    MonitorHeard(const MonitorHeard&) = delete;
    MonitorHeard& operator=(const MonitorHeard&) = delete;

    std::vector<Heard> onsets() {
        pa_threaded_mainloop_lock(loop_);
        const std::vector<float> samples = samples_;
        const std::vector<std::pair<double, double>> readings = readings_;
        pa_threaded_mainloop_unlock(loop_);
        Onsets onsets(rate);
        std::vector<Heard> result;
        std::size_t from = 0, to = 0;
        for (std::size_t n = 0; n < samples.size(); ++n) {
            if (!onsets.add(samples[n])) continue;
            const auto frame = static_cast<double>(n);
            while (from < readings.size() && readings[from].first < frame - rate / 2) ++from;
            while (to < readings.size() && readings[to].first <= frame + rate / 2) ++to;
            std::vector<double> origins;
            for (std::size_t i = from; i < to; ++i) origins.push_back(readings[i].second - readings[i].first / rate);
            if (!origins.empty()) result.push_back({median(origins) + frame / rate, NAN});
        }
        return result;
    }

private:
    static constexpr double rate = 44100;

    void read() {
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream_) > 0 && pa_stream_peek(stream_, &data, &bytes) == 0 && bytes > 0) {
            const std::size_t frames = bytes / (2 * sizeof(float));
            const auto* interleaved = static_cast<const float*>(data);
            for (std::size_t i = 0; i < frames; ++i) samples_.push_back(interleaved ? interleaved[2 * i] : 0.0f);
            pa_stream_drop(stream_);
        }
        const double now = HostTime::now();
        if (now - lastRequest_ >= 0.05) {
            if (pa_operation* request = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(request);
            lastRequest_ = now;
        }
    }

    void takeReading() {
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (!info || info->write_index_corrupt) return;
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        const double wallAhead = static_cast<double>(wall.tv_sec) + static_cast<double>(wall.tv_nsec) / 1e9 - HostTime::now();
        const double at = static_cast<double>(info->timestamp.tv_sec) + static_cast<double>(info->timestamp.tv_usec) / 1e6 - wallAhead;
        const double written = static_cast<double>(info->write_index) / (2 * sizeof(float));
        const double heard = written + (static_cast<double>(info->source_usec) - static_cast<double>(info->sink_usec)) / 1e6 * rate;
        readings_.emplace_back(heard, at);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // The loop's thread's, read under its lock.
    std::vector<float> samples_;
    std::vector<std::pair<double, double>> readings_;  // the frame heard, and when
    double lastRequest_ = 0;
};

// A recorder: a JACK client of this program with either a MIDI input (the engine's clock) or
// an audio input (the JACK sink's left port), each placing what it records by JACK's own
// times (see the top of this file). Two clients, so that a sink that stops answering does not
// keep the clock's recorder from running. Only prepared memory and atomics are touched in the
// process callback.
class JackRecorder {
public:
    enum What { clock, audio };
    struct Event {
        Heard heard;
        std::size_t size = 0;
        std::array<std::uint8_t, 3> bytes{};
    };

    // `throughTheSystem`: the clock is heard as through a hardware MIDI output (see above);
    // otherwise where it arrives, as by a synthesizer that is a JACK client.
    JackRecorder(What what, std::size_t capacity, bool throughTheSystem = true)
        : throughTheSystem_(throughTheSystem), clicks_(capacity), events_(capacity) {
        client_ = JackMidiClient::openOther(what == clock ? "dropout-clock" : "dropout-heard");
        if (!client_) return;
        if (what == clock) midi_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        else audio_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        system_ = jack_port_by_name(client_, "system:playback_1");
        rate_ = jack_get_sample_rate(client_);
        hostMinusJack_ = HostTime::now() - static_cast<double>(jack_get_time()) / 1e6;
        if (midi_ && throughTheSystem_) jack_set_latency_callback(client_, &JackRecorder::latency, this);
        jack_set_process_callback(client_, &JackRecorder::process, this);
        ok_ = (midi_ || audio_) && system_ && jack_activate(client_) == 0;
    }
    ~JackRecorder() { JackMidiClient::closeOther(client_, true); }
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool ok() const { return client_ && ok_; }
    std::string inName() const { return jack_port_name(midi_ ? midi_ : audio_); }
    double rate() const { return rate_; }
    jack_nframes_t period() const { return jack_get_buffer_size(client_); }

    // Records `source` (a full port name) as the heard audio.
    bool connect(const std::string& source) {
        if (!audio_) return false;
        jack_port_t* port = jack_port_by_name(client_, source.c_str());
        source_.store(port, std::memory_order_release);
        return port && jack_connect(client_, source.c_str(), jack_port_name(audio_)) == 0;
    }

    // JACK's period becomes `frames`; returns once the server has taken it.
    bool setPeriod(jack_nframes_t frames) { return jack_set_buffer_size(client_, frames) == 0; }

    std::vector<Heard> clicks() const {
        const std::size_t n = clickCount_.load(std::memory_order_acquire);
        return {clicks_.begin(), clicks_.begin() + static_cast<long>(n)};
    }
    std::vector<Event> events() const {
        const std::size_t n = eventCount_.load(std::memory_order_acquire);
        return {events_.begin(), events_.begin() + static_cast<long>(n)};
    }

private:
    // The MIDI input reports the latency of the system's outputs, as a hardware MIDI output
    // port of JACK does; JACK passes it on to the ports that feed it (the engine's clock).
    static void latency(jack_latency_callback_mode_t mode, void* data) {
        auto& self = *static_cast<JackRecorder*>(data);
        if (mode != JackPlaybackLatency) return;
        jack_latency_range_t range{};
        jack_port_get_latency_range(self.system_, JackPlaybackLatency, &range);
        jack_port_set_latency_range(self.midi_, JackPlaybackLatency, &range);
    }

    static jack_nframes_t playbackLatency(jack_port_t* port) {
        jack_latency_range_t range{};
        if (port) jack_port_get_latency_range(port, JackPlaybackLatency, &range);
        return range.max;
    }

    static int process(jack_nframes_t frames, void* data) {
        auto& self = *static_cast<JackRecorder*>(data);
        // The cycle's frames and its begin date, as the server counts and took them.
        const double first = jack_last_frame_time(self.client_);
        const double since = jack_frames_since_cycle_start(self.client_);
        const double begin = static_cast<double>(jack_get_time()) / 1e6 + self.hostMinusJack_ - since / self.rate_;
        auto heard = [&](double offset, jack_nframes_t latency) {
            const double later = offset + latency;
            return Heard{begin + later / self.rate_, first + later};
        };

        if (self.midi_) {
            void* midi = jack_port_get_buffer(self.midi_, frames);
            // Heard as the system's outputs are now, as JACK sets them for the period under way.
            const jack_nframes_t latency = self.throughTheSystem_ ? playbackLatency(self.system_) : 0;
            std::size_t n = self.eventCount_.load(std::memory_order_relaxed);
            const std::uint32_t count = jack_midi_get_event_count(midi);
            for (std::uint32_t e = 0; e < count && n < self.events_.size(); ++e) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, midi, e) != 0 || event.size == 0) continue;
                Event& slot = self.events_[n++];
                slot.heard = heard(event.time, latency);
                slot.size = std::min<std::size_t>(event.size, slot.bytes.size());
                std::copy_n(event.buffer, slot.size, slot.bytes.begin());
            }
            self.eventCount_.store(n, std::memory_order_release);
        }
        if (self.audio_) {
            const auto* samples = static_cast<const float*>(jack_port_get_buffer(self.audio_, frames));
            // Heard as JACK has the sink's port: through the system's outputs.
            const jack_nframes_t latency = playbackLatency(self.source_.load(std::memory_order_acquire));
            std::size_t c = self.clickCount_.load(std::memory_order_relaxed);
            for (jack_nframes_t i = 0; i < frames && c < self.clicks_.size(); ++i)
                if (self.onsets_.add(samples[i])) self.clicks_[c++] = heard(i, latency);
            self.clickCount_.store(c, std::memory_order_release);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* midi_ = nullptr;
    jack_port_t* audio_ = nullptr;
    jack_port_t* system_ = nullptr;
    std::atomic<jack_port_t*> source_{nullptr};
    bool ok_ = false;
    bool throughTheSystem_ = true;
    double rate_ = 44100;
    double hostMinusJack_ = 0;
    Onsets onsets_;
    std::vector<Heard> clicks_;
    std::atomic<std::size_t> clickCount_{0};
    std::vector<Event> events_;
    std::atomic<std::size_t> eventCount_{0};
};

// A JACK client of this program without ports whose process callback takes one and a half
// periods once when asked: an xrun without silence of its own.
class LateClient {
public:
    LateClient() {
        client_ = JackMidiClient::openOther("dropout-late");
        if (!client_) return;
        rate_ = jack_get_sample_rate(client_);
        jack_set_process_callback(client_, &LateClient::process, this);
        ok_ = jack_activate(client_) == 0;
    }
    ~LateClient() { JackMidiClient::closeOther(client_, true); }
    LateClient(const LateClient&) = delete;
    LateClient& operator=(const LateClient&) = delete;

    bool ok() const { return client_ && ok_; }
    // Returns once the late cycle has run.
    void xrun() {
        asked_.store(true);
        midi_test::waitFor([&] { return !asked_.load(); }, 10);
    }

private:
    static int process(jack_nframes_t frames, void* data) {
        auto& self = *static_cast<LateClient*>(data);
        if (!self.asked_.load()) return 0;
        const double seconds = 1.5 * frames / self.rate_;
        const timespec pause{0, static_cast<long>(seconds * 1e9)};
        nanosleep(&pause, nullptr);
        self.asked_.store(false);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    bool ok_ = false;
    double rate_ = 44100;
    std::atomic<bool> asked_{false};
};

// The beats the MIDI clock marks (every 24th clock counted from the Start, song positions
// placing the count), the Starts (where each was heard) and the Stops.
struct ClockBeats {
    std::vector<Heard> beats;
    std::vector<Heard> starts;
    int stops = 0;
};

ClockBeats clockBeats(const std::vector<JackRecorder::Event>& events) {
    ClockBeats result;
    std::int64_t tick = -1;  // clocks since the Start; -1: stopped
    for (const auto& event : events) {
        if (event.size == 0) continue;
        switch (event.bytes[0]) {
        case 0xFA:
            result.starts.push_back(event.heard);
            tick = 0;
            break;
        case 0xFC:
            ++result.stops;
            tick = -1;
            break;
        case 0xF2:
            if (event.size >= 3) tick = 6 * (event.bytes[1] + 128 * static_cast<std::int64_t>(event.bytes[2]));
            break;
        case 0xF8:
            if (tick < 0) break;
            if (tick % 24 == 0) result.beats.push_back(event.heard);
            ++tick;
            break;
        default: break;
        }
    }
    return result;
}

struct Beat {
    double time = 0;    // host time of the clock's beat
    double offset = 0;  // minus the nearest heard beat, seconds
};

// The clock's beat minus the heard one: by the frames where JACK recorded both, else by time.
double apart(const Heard& clock, const Heard& heard, double rate) {
    if (std::isfinite(clock.frame) && std::isfinite(heard.frame)) return (clock.frame - heard.frame) / rate;
    return clock.time - heard.time;
}

// The heard beat nearest to a clock beat, when one lies within half a beat.
std::optional<Heard> nearest(const Heard& clock, const std::vector<Heard>& heard) {
    const auto after = std::lower_bound(heard.begin(), heard.end(), clock.time,
                                        [](const Heard& h, double t) { return h.time < t; });
    std::optional<Heard> found;
    if (after != heard.end()) found = *after;
    if (after != heard.begin() && (!found || clock.time - (after - 1)->time < found->time - clock.time)) found = *(after - 1);
    if (found && std::abs(clock.time - found->time) < beatSeconds / 2) return found;
    return std::nullopt;
}

std::vector<Beat> match(const std::vector<Heard>& clock, const std::vector<Heard>& heard, double rate) {
    std::vector<Beat> result;
    for (const Heard& c : clock)
        if (const auto h = nearest(c, heard)) result.push_back({c.time, apart(c, *h, rate)});
    return result;
}

// The slowest and fastest tempo (BPM) of the beats between two host times, each taken over
// two bars (nine beats) as the median of the slopes between every two of them, so that one
// beat delivered late (a JACK cycle that came late) does not count as a change of tempo.
std::pair<double, double> tempos(const std::vector<Heard>& beats, double from, double to) {
    double slowest = INFINITY, fastest = -INFINITY;
    for (std::size_t i = 0; i + 8 < beats.size(); ++i) {
        if (beats[i].time < from || beats[i + 8].time > to) continue;
        std::vector<double> slopes;
        for (std::size_t a = i; a <= i + 8; ++a)
            for (std::size_t b = a + 1; b <= i + 8; ++b)
                slopes.push_back((beats[b].time - beats[a].time) / static_cast<double>(b - a));
        const double bpm = 60 / median(slopes);
        slowest = std::min(slowest, bpm);
        fastest = std::max(fastest, bpm);
    }
    return {slowest, fastest};
}

// The offsets smoothed over `width` beats (a median), for the beats with at least that many
// around them.
std::vector<Beat> smoothed(const std::vector<Beat>& beats, std::size_t width) {
    std::vector<Beat> result;
    for (std::size_t i = width / 2; i + width / 2 < beats.size(); ++i) {
        std::vector<double> around;
        for (std::size_t j = i - width / 2; j <= i + width / 2; ++j) around.push_back(beats[j].offset);
        result.push_back({beats[i].time, median(around)});
    }
    return result;
}

std::string number(double value, int decimals) { return std::isfinite(value) ? Decimal::fixed(value, decimals) : "null"; }

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "dropout-clock-bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Every process the sound server's stops stop, from the environment of the script that
// started the server.
std::vector<pid_t> serverProcesses(const std::string& server) {
    std::vector<pid_t> pids;
    const char* list = std::getenv(server == "pipewire" ? "PIPEWIRE_RAVELMINT_PIDS" : "PULSE_RAVELMINT_PID");
    if (!list) return pids;
    std::string text = list;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) pids.push_back(static_cast<pid_t>(std::atol(text.substr(at, end - at).c_str())));
        at = end + 1;
    }
    return pids;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        if (end > at) parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

void signalAll(const std::vector<pid_t>& pids, int signal) {
    for (pid_t pid : pids) ::kill(pid, signal);
}

}  // namespace

int main(int argc, char** argv) {
    const Decimal::CLocaleScope numbers;
    std::string server = "pulse";
    std::vector<std::string> kinds = {"sound", "jack", "xrun", "bufsize", "pause"};
    double stall = 0.5, lead = 20, spacing = 15, settle = 0;
    std::string program = RAVELMINT_ENGINE_PATH, dump, midiHeard = "system";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--server") server = argv[i + 1];
        else if (option == "--stops") kinds = split(argv[i + 1]);
        else if (option == "--stall") stall = Decimal::parse(argv[i + 1]).value_or(0.5);
        else if (option == "--lead") lead = Decimal::parse(argv[i + 1]).value_or(20);
        else if (option == "--spacing") spacing = Decimal::parse(argv[i + 1]).value_or(15);
        else if (option == "--engine") program = argv[i + 1];
        else if (option == "--dump") dump = argv[i + 1];
        else if (option == "--settle") settle = Decimal::parse(argv[i + 1]).value_or(0);
        else if (option == "--midi") midiHeard = argv[i + 1];
    }
    if (midiHeard != "system" && midiHeard != "client") {
        std::fprintf(stderr, "dropout-clock-bench: --midi is system or client\n");
        return 2;
    }
    if (server != "pulse" && server != "pulse-jack" && server != "pipewire") {
        std::fprintf(stderr, "dropout-clock-bench: --server is pulse, pulse-jack or pipewire\n");
        return 2;
    }
    for (const std::string& kind : kinds)
        if (kind != "sound" && kind != "jack" && kind != "xrun" && kind != "bufsize" && kind != "pause") {
            std::fprintf(stderr, "dropout-clock-bench: --stops takes sound, jack, xrun, bufsize and pause\n");
            return 2;
        }
    const std::vector<pid_t> soundServer = serverProcesses(server);
    if (soundServer.empty()) {
        std::fprintf(stderr, "dropout-clock-bench: no sound server process to stall (run under scripts/with-audio or with-pipewire)\n");
        return 1;
    }
    const std::optional<pid_t> jackServer = midi_test::Server::pid();
    if (!jackServer) {
        std::fprintf(stderr, "dropout-clock-bench: no JACK server of scripts/with-midi\n");
        return 1;
    }
    const char* mode = std::getenv("RAVELMINT_MIDI_MODE");
    const std::string jackMode = mode && std::string(mode) == "async" ? "async" : "sync";
    const double runSeconds = lead + spacing * static_cast<double>(kinds.size()) + 5;

    // Click tracks of 32 bars at the set's tempo, back to back.
    Fixtures::TempDir folder;
    Fixtures::TempHome home;
    const int trackBars = 32;
    const int tracks = static_cast<int>(std::ceil(runSeconds / (trackBars * 4 * beatSeconds))) + 1;
    std::vector<PlacedEntry> entries;
    const Fixtures::Audio clicks = Fixtures::clickTrack(setBPM, trackBars * 4 * beatSeconds);
    for (int t = 0; t < tracks; ++t) {
        PlacedEntry e;
        e.id = Uuid::random();
        e.file = FileUrl::fromPath(Fixtures::write(clicks, Fixtures::Format::wav, folder.path(), "clicks" + std::to_string(t)).string());
        e.startBar = static_cast<std::int64_t>(t) * trackBars;
        e.cueInBar = 0;
        e.cueOutBar = trackBars;
        e.barCount = trackBars;
        e.grid = BeatGrid{setBPM, 0, 0, 1};
        entries.push_back(std::move(e));
    }
    const SetLayout layout{setBPM, entries};

    const std::size_t capacity = static_cast<std::size_t>((runSeconds + 30) * 150);
    JackRecorder recorder(JackRecorder::clock, capacity, midiHeard == "system");
    LateClient late;
    if (!recorder.ok() || !late.ok()) {
        std::fprintf(stderr, "dropout-clock-bench: no JACK server (run under scripts/with-midi)\n");
        return 1;
    }
    const jack_nframes_t period = recorder.period();
    std::optional<MonitorHeard> monitor;
    std::optional<JackRecorder> jackHeard;
    if (server == "pulse-jack") {
        // The daemon's sink into the JACK graph, connected to the system's outputs, made the
        // default so the engine plays there.
        shell("pactl load-module module-jack-sink sink_name=ravelmint_jack client_name=ravelmint_pulse channels=2 >/dev/null");
        shell("pactl set-default-sink ravelmint_jack");
        jackHeard.emplace(JackRecorder::audio, capacity);
        if (!jackHeard->ok() || !jackHeard->connect("ravelmint_pulse:front-left")) {
            std::fprintf(stderr, "dropout-clock-bench: cannot record the JACK sink\n");
            return 1;
        }
    } else {
        monitor.emplace();
    }

    bench::EngineProgram engine(folder.path(), "dropout-clock-bench", program);
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const Uuid main = engine.createMain(folder.path() / "set.rvm");
    engine.ask({EngineRequest::Sync{JackMidiClient::idOf(recorder.inName()), std::nullopt, 0, 0.0}});
    engine.tell(main, PlayerCommand::Load{layout});
    engine.tell(main, PlayerCommand::PlayFrom{0});
    engine.waitUntilSounding();
    const double began = HostTime::now();

    std::vector<double> resumed;
    auto sleepUntil = [](double t) {
        while (HostTime::now() < t) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    const auto stallFor = std::chrono::duration<double>(stall);
    bool halved = false;
    for (std::size_t d = 0; d < kinds.size(); ++d) {
        sleepUntil(began + lead + static_cast<double>(d) * spacing);
        const std::string& kind = kinds[d];
        if (kind == "sound") {
            signalAll(soundServer, SIGSTOP);
            std::this_thread::sleep_for(stallFor);
            signalAll(soundServer, SIGCONT);
        } else if (kind == "jack") {
            ::kill(*jackServer, SIGSTOP);
            std::this_thread::sleep_for(stallFor);
            ::kill(*jackServer, SIGCONT);
        } else if (kind == "xrun") {
            late.xrun();
        } else if (kind == "bufsize") {
            halved = !halved;
            if (!recorder.setPeriod(halved ? period / 2 : period))
                std::fprintf(stderr, "dropout-clock-bench: JACK did not change its period\n");
        } else if (kind == "pause") {
            // The Pause waits for the sound server, which goes on meanwhile.
            signalAll(soundServer, SIGSTOP);
            std::thread goOn([&] {
                std::this_thread::sleep_for(stallFor);
                signalAll(soundServer, SIGCONT);
            });
            engine.tell(main, PlayerCommand::Pause{});
            goOn.join();
            engine.tell(main, PlayerCommand::Play{});
        }
        resumed.push_back(HostTime::now());
    }
    sleepUntil(began + runSeconds);
    engine.tell(main, PlayerCommand::Pause{});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    engine.quit();

    const double rate = recorder.rate();
    const ClockBeats clock = clockBeats(recorder.events());
    const std::vector<Heard> heard = monitor ? monitor->onsets() : jackHeard->clicks();
    const std::vector<Beat> beats = match(clock.beats, heard, rate);
    if (!dump.empty()) {
        if (FILE* file = std::fopen(dump.c_str(), "w")) {
            auto line = [&](const char* what, const Heard& h) {
                std::fprintf(file, "%s %s %s\n", what, Decimal::fixed(h.time, 6).c_str(), number(h.frame, 0).c_str());
            };
            for (const Heard& h : heard) line("heard", h);
            for (const Heard& c : clock.beats) line("clock", c);
            for (const Heard& s : clock.starts) line("start", s);
            for (std::size_t d = 0; d < resumed.size(); ++d)
                std::fprintf(file, "resumed %s %s\n", Decimal::fixed(resumed[d], 6).c_str(), kinds[d].c_str());
            for (const auto& e : recorder.events())
                std::fprintf(file, "midi %s %s %02x\n", Decimal::fixed(e.heard.time, 6).c_str(), number(e.heard.frame, 0).c_str(),
                             static_cast<unsigned>(e.bytes[0]));
            std::fclose(file);
        }
    }
    // The cold Play: the Start against the click heard nearest to it, and the first beats.
    double start = NAN, firstBeats = NAN;
    if (!clock.starts.empty())
        if (const auto h = nearest(clock.starts.front(), heard)) start = apart(clock.starts.front(), *h, rate);
    {
        std::vector<double> first;
        for (std::size_t i = 0; i < beats.size() && i < 8; ++i) first.push_back(beats[i].offset);
        firstBeats = median(first);
    }
    const double firstStop = began + lead;
    std::vector<double> clean;
    for (const Beat& b : beats)
        if (b.time > began + 2 && b.time < firstStop) clean.push_back(b.offset);
    const double baseline = median(clean);
    // A beat delivered late on its own (a late JACK cycle) is no offset of the clock.
    const std::vector<Beat> steady = smoothed(beats, 5);
    int stray = 0;
    for (std::size_t i = 0; i < steady.size(); ++i)
        if (std::abs(beats[i + 2].offset - steady[i].offset) > 0.005) ++stray;

    std::string report;
    for (std::size_t d = 0; d < resumed.size(); ++d) {
        const double from = resumed[d];
        const double to = d + 1 < resumed.size() ? resumed[d + 1] - stall - 0.1 : began + runSeconds;
        std::string offsets;
        for (double after : {1.0, 2.0, 5.0, 10.0}) {
            std::vector<double> around;
            for (const Beat& b : beats)
                if (std::abs(b.time - (from + after)) <= 0.5 && b.time < to) around.push_back(b.offset);
            offsets += (offsets.empty() ? "" : ", ") + number(median(around) * 1e3, 1);
        }
        // From the end, or from the first clock beat after it (the Start after a pause).
        double first = from;
        for (const Heard& c : clock.beats)
            if (c.time >= from) {
                first = std::max(from, c.time);
                break;
            }
        double within = NAN, settled = NAN, worst = 0;
        for (const Beat& b : steady) {
            if (b.time < from - stall - 0.1 || b.time >= to) continue;
            worst = std::max(worst, std::abs(b.offset));
            if (std::abs(b.offset) > 0.010) within = NAN;
            else if (std::isnan(within)) within = std::max(0.0, b.time - first);
            if (std::abs(b.offset - baseline) > 0.003) settled = NAN;
            else if (std::isnan(settled)) settled = std::max(0.0, b.time - first);
        }
        int off = 0;
        for (const Beat& b : beats)
            if (b.time >= first + 1 && b.time < to && std::abs(b.offset) > 0.010) ++off;
        const auto [slow, fast] = tempos(clock.beats, from + 2, to);
        report += std::string(report.empty() ? "" : ", ") + "{\"kind\": \"" + kinds[d] + "\", \"offsetMs\": [" + offsets +
                  "], \"within10msAfterS\": " + number(within, 2) + ", \"settledAfterS\": " + number(settled, 2) +
                  ", \"worstMs\": " + number(worst * 1e3, 1) + ", \"clockBpm\": [" + number(slow, 2) + ", " +
                  number(fast, 2) + "], \"offBeats\": " + std::to_string(off) + "}";
    }
    // The heard tempo away from the disturbances.
    double slowestHeard = INFINITY, fastestHeard = -INFINITY;
    double quietFrom = began;
    for (std::size_t d = 0; d <= resumed.size(); ++d) {
        const double quietTo = d < resumed.size() ? resumed[d] - stall - 1 : began + runSeconds;
        const auto [slow, fast] = tempos(heard, quietFrom, quietTo);
        slowestHeard = std::min(slowestHeard, slow);
        fastestHeard = std::max(fastestHeard, fast);
        if (d < resumed.size()) quietFrom = resumed[d] + 1;
    }
    std::printf("{\"server\": \"%s\", \"jack\": \"%s\", \"period\": %u, \"stallS\": %s, \"beats\": %zu, \"heard\": %zu, "
                "\"startMs\": %s, \"firstBeatsMs\": %s, \"baselineMs\": %s, \"stops\": [%s], \"heardBpm\": [%s, %s], "
                "\"strayBeats\": %d, \"startsReceived\": %zu, \"stopsReceived\": %d}\n",
                server.c_str(), jackMode.c_str(), static_cast<unsigned>(period), number(stall, 2).c_str(), beats.size(),
                heard.size(), number(start * 1e3, 1).c_str(), number(firstBeats * 1e3, 1).c_str(),
                number(baseline * 1e3, 2).c_str(), report.c_str(), number(slowestHeard, 2).c_str(),
                number(fastestHeard, 2).c_str(), stray, clock.starts.size(), clock.stops);
    return 0;
}
