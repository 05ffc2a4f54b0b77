// dropout-clock-bench: where the engine's MIDI clock puts the beat against the beat that is
// heard, before and after sound dropouts.
//
//     scripts/with-midi scripts/with-audio --realtime build/bench/dropout-clock-bench --server pulse
//     scripts/with-midi scripts/with-audio --realtime build/bench/dropout-clock-bench --server pulse-jack
//     scripts/with-midi bench/tools/with-pipewire build/bench/dropout-clock-bench --server pipewire
//         [--dropouts N] [--stall SECONDS] [--lead SECONDS] [--spacing SECONDS] [--engine PATH]
//         [--dump PATH]
//
// Plays a set of click tracks at 126 BPM (a click starts exactly on every beat) through the
// engine program, which sends its MIDI clock to a JACK client of this program, and stops the
// sound server (SIGSTOP, then SIGCONT) for --stall seconds (default 0.5) N times (default 3),
// the first after --lead seconds (default 20), then every --spacing seconds (default 25).
// The heard beat is the click as the sink plays it:
//   - pulse: PulseAudio's null sink "ravelmint_main" of scripts/with-audio, recorded from its
//     monitor, with the server's own readings of the record stream (a null sink plays
//     nothing: its time is what "heard" means there);
//   - pulse-jack: a JACK sink loaded into that PulseAudio daemon (module-jack-sink, beside the
//     JACK server of scripts/with-midi, whose periods RAVELMINT_MIDI_PERIOD sets), recorded by
//     a JACK client of this program on the JACK clock, which the MIDI clock's recorder shares;
//   - pipewire: PipeWire's PulseAudio service (bench/tools/with-pipewire) with its null sink,
//     recorded from its monitor as for pulse.
// --dump writes every heard beat and every clock beat (host seconds, one a line, "heard" or
// "clock" first) and each stall's end ("resumed"). Prints one JSON line:
//   - "baselineMs": the clock's beat minus the heard beat before the first stall (median);
//   - "dropouts": for each stall, "offsetMs" (the clock's beat minus the heard beat, median of
//     the beats in a second around 1, 2, 5, 10 and 20 s after the server went on, null where
//     none), "settledAfterS" (from the server going on until every later beat lies within
//     3 ms of the baseline; null when that never comes before the next stall), "worstMs" (the
//     largest difference from the baseline after it) and "clockBpm" (the slowest and the
//     fastest tempo of the clock from 2 s after it to the next stall, each over two bars);
//     offsets here are medians of five beats, as a beat delivered late on its own (a late
//     JACK cycle) is no offset of the clock;
//   - "heardBpm": the slowest and fastest tempo of the heard clicks away from the stalls;
//   - "strayBeats": clock beats more than 5 ms off the beats around them;
//   - "starts", "stops": Starts and Stops received (one Start and one Stop asked for).
#include "LongRun.h"

#include "core/engine/midi/JackPeer.h"
#include "platform/Decimal.h"
#include "platform/JackMidiClient.h"

#include <jack/jack.h>
#include <pulse/pulseaudio.h>

#include <time.h>

#include <algorithm>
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

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Finds click onsets in a recording as it comes: the first frame above the threshold after a
// quarter of a beat below it.
class Onsets {
public:
    void add(float sample, double heard) {
        if (std::abs(sample) > clickThreshold) {
            if (quiet_ >= quietFrames_) times_.push_back(heard);
            quiet_ = 0;
        } else {
            ++quiet_;
        }
    }
    const std::vector<double>& times() const { return times_; }

private:
    const std::int64_t quietFrames_ = static_cast<std::int64_t>(beatSeconds / 4 * 44100);
    std::int64_t quiet_ = 0;
    std::vector<double> times_;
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

    std::vector<double> onsets() {
        pa_threaded_mainloop_lock(loop_);
        const std::vector<float> samples = samples_;
        const std::vector<std::pair<double, double>> readings = readings_;
        pa_threaded_mainloop_unlock(loop_);
        Onsets onsets;
        std::size_t from = 0, to = 0;
        for (std::size_t n = 0; n < samples.size(); ++n) {
            if (std::abs(samples[n]) <= clickThreshold) {
                onsets.add(samples[n], 0);
                continue;
            }
            const auto frame = static_cast<double>(n);
            while (from < readings.size() && readings[from].first < frame - rate / 2) ++from;
            while (to < readings.size() && readings[to].first <= frame + rate / 2) ++to;
            std::vector<double> origins;
            for (std::size_t i = from; i < to; ++i) origins.push_back(readings[i].second - readings[i].first / rate);
            onsets.add(samples[n], origins.empty() ? NAN : median(origins) + frame / rate);
        }
        return onsets.times();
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

// A JACK client recording one audio port with the host time of every frame (the cycle's place
// on the JACK clock taken as JackPeer takes it, so it matches the MIDI recorder's times).
class JackHeard {
public:
    explicit JackHeard(std::size_t capacity) : frames_(capacity), times_(capacity) {
        client_ = JackMidiClient::openOther("dropout-heard");
        if (!client_) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        hostMinusJack_ = HostTime::now() - static_cast<double>(jack_get_time()) / 1e6;
        rate_ = jack_get_sample_rate(client_);
        jack_set_process_callback(client_, &JackHeard::process, this);
        jack_activate(client_);
    }
    ~JackHeard() { JackMidiClient::closeOther(client_, true); }

    bool connect(const std::string& source) { return client_ && port_ && jack_connect(client_, source.c_str(), jack_port_name(port_)) == 0; }

    std::vector<double> onsets() const {
        const std::size_t n = count_.load(std::memory_order_acquire);
        Onsets onsets;
        for (std::size_t i = 0; i < n; ++i) onsets.add(frames_[i], times_[i]);
        return onsets.times();
    }

private:
    static int process(jack_nframes_t frames, void* data) {
        auto& self = *static_cast<JackHeard*>(data);
        const auto [start, secondsPerFrame] = midi_test::cycleStart(self.client_, frames, self.rate_, self.hostMinusJack_);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self.port_, frames));
        std::size_t n = self.count_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames && n < self.frames_.size(); ++i, ++n) {
            self.frames_[n] = in[i];
            self.times_[n] = start + i * secondsPerFrame;
        }
        self.count_.store(n, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    double hostMinusJack_ = 0;
    double rate_ = 0;
    std::vector<float> frames_;
    std::vector<double> times_;
    std::atomic<std::size_t> count_{0};
};

// The host time of every beat the MIDI clock marks (every 24th clock counted from the Start,
// song positions placing the count), and the Starts and Stops.
struct ClockBeats {
    std::vector<double> beats;
    int starts = 0, stops = 0;
};

ClockBeats clockBeats(const std::vector<midi_test::Received>& events) {
    ClockBeats result;
    std::int64_t tick = -1;  // clocks since the Start; -1: stopped
    for (const auto& event : events) {
        if (event.bytes.empty()) continue;
        switch (event.bytes[0]) {
        case 0xFA:
            ++result.starts;
            tick = 0;
            break;
        case 0xFC:
            ++result.stops;
            tick = -1;
            break;
        case 0xF2:
            if (event.bytes.size() >= 3) tick = 6 * (event.bytes[1] + 128 * static_cast<std::int64_t>(event.bytes[2]));
            break;
        case 0xF8:
            if (tick < 0) break;
            if (tick % 24 == 0) result.beats.push_back(event.time);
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

// Each clock beat against the nearest heard click, when one lies within half a beat.
std::vector<Beat> match(const std::vector<double>& clock, const std::vector<double>& heard) {
    std::vector<Beat> result;
    for (double c : clock) {
        const auto after = std::lower_bound(heard.begin(), heard.end(), c);
        std::optional<double> nearest;
        if (after != heard.end()) nearest = *after;
        if (after != heard.begin() && (!nearest || c - *(after - 1) < *nearest - c)) nearest = *(after - 1);
        if (nearest && std::abs(c - *nearest) < beatSeconds / 2) result.push_back({c, c - *nearest});
    }
    return result;
}

// The slowest and fastest tempo (BPM) of the beats between two host times, each taken over
// two bars (nine beats) as the median of the slopes between every two of them, so that one
// beat delivered late (a JACK cycle that came late) does not count as a change of tempo.
std::pair<double, double> tempos(const std::vector<double>& beats, double from, double to) {
    double slowest = INFINITY, fastest = -INFINITY;
    for (std::size_t i = 0; i + 8 < beats.size(); ++i) {
        if (beats[i] < from || beats[i + 8] > to) continue;
        std::vector<double> slopes;
        for (std::size_t a = i; a <= i + 8; ++a)
            for (std::size_t b = a + 1; b <= i + 8; ++b) slopes.push_back((beats[b] - beats[a]) / static_cast<double>(b - a));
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

// Every process the stalls stop, from the environment of the script that started the server.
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

}  // namespace

int main(int argc, char** argv) {
    const Decimal::CLocaleScope numbers;
    std::string server = "pulse";
    int dropouts = 3;
    double stall = 0.5, lead = 20, spacing = 25;
    std::string program = RAVELMINT_ENGINE_PATH, dump;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--server") server = argv[i + 1];
        else if (option == "--dropouts") dropouts = std::atoi(argv[i + 1]);
        else if (option == "--stall") stall = Decimal::parse(argv[i + 1]).value_or(0.5);
        else if (option == "--lead") lead = Decimal::parse(argv[i + 1]).value_or(20);
        else if (option == "--spacing") spacing = Decimal::parse(argv[i + 1]).value_or(25);
        else if (option == "--engine") program = argv[i + 1];
        else if (option == "--dump") dump = argv[i + 1];
    }
    if (server != "pulse" && server != "pulse-jack" && server != "pipewire") {
        std::fprintf(stderr, "dropout-clock-bench: --server is pulse, pulse-jack or pipewire\n");
        return 2;
    }
    const std::vector<pid_t> stopped = serverProcesses(server);
    if (stopped.empty()) {
        std::fprintf(stderr, "dropout-clock-bench: no server process to stall (run under scripts/with-audio or with-pipewire)\n");
        return 1;
    }
    const double runSeconds = lead + spacing * dropouts + 5;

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

    midi_test::JackPeer recorder("dropout-clock", midi_test::JackPeer::inputOnly, "clock", "out", 1 << 16);
    if (!recorder.ok()) {
        std::fprintf(stderr, "dropout-clock-bench: no JACK server (run under scripts/with-midi)\n");
        return 1;
    }
    std::optional<MonitorHeard> monitor;
    std::optional<JackHeard> jackHeard;
    if (server == "pulse-jack") {
        // The daemon's sink into the JACK graph, made the default so the engine plays there.
        shell("pactl load-module module-jack-sink sink_name=ravelmint_jack client_name=ravelmint_pulse channels=2 connect=0 >/dev/null");
        shell("pactl set-default-sink ravelmint_jack");
        jackHeard.emplace(static_cast<std::size_t>((runSeconds + 30) * recorder.sampleRate()));
        if (!jackHeard->connect("ravelmint_pulse:front-left")) {
            std::fprintf(stderr, "dropout-clock-bench: cannot record the JACK sink\n");
            return 1;
        }
    } else {
        monitor.emplace();
    }

    bench::EngineProgram engine(folder.path(), "dropout-clock-bench", program);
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
    for (int d = 0; d < dropouts; ++d) {
        sleepUntil(began + lead + d * spacing);
        for (pid_t pid : stopped) ::kill(pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::duration<double>(stall));
        for (pid_t pid : stopped) ::kill(pid, SIGCONT);
        resumed.push_back(HostTime::now());
    }
    sleepUntil(began + runSeconds);
    engine.tell(main, PlayerCommand::Pause{});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    engine.quit();

    const ClockBeats clock = clockBeats(recorder.received());
    const std::vector<double> heard = monitor ? monitor->onsets() : jackHeard->onsets();
    const std::vector<Beat> beats = match(clock.beats, heard);
    if (!dump.empty()) {
        if (FILE* file = std::fopen(dump.c_str(), "w")) {
            for (double t : heard) std::fprintf(file, "heard %s\n", Decimal::fixed(t, 6).c_str());
            for (double t : clock.beats) std::fprintf(file, "clock %s\n", Decimal::fixed(t, 6).c_str());
            for (double t : resumed) std::fprintf(file, "resumed %s\n", Decimal::fixed(t, 6).c_str());
            std::fclose(file);
        }
    }
    std::vector<double> clean;
    for (const Beat& b : beats)
        if (b.time > began + 2 && b.time < began + lead) clean.push_back(b.offset);
    const double baseline = median(clean);
    // A beat delivered late on its own (a late JACK cycle) is no offset of the clock.
    const std::vector<Beat> steady = smoothed(beats, 5);
    int stray = 0;
    for (std::size_t i = 0; i < steady.size(); ++i)
        if (std::abs(beats[i + 2].offset - steady[i].offset) > 0.005) ++stray;

    std::string report;
    for (std::size_t d = 0; d < resumed.size(); ++d) {
        const double from = resumed[d];
        const double to = d + 1 < resumed.size() ? resumed[d + 1] - stall : began + runSeconds;
        std::string offsets;
        for (double after : {1.0, 2.0, 5.0, 10.0, 20.0}) {
            std::vector<double> around;
            for (const Beat& b : beats)
                if (std::abs(b.time - (from + after)) <= 0.5 && b.time < to) around.push_back(b.offset);
            offsets += (offsets.empty() ? "" : ", ") + number(median(around) * 1e3, 1);
        }
        double settled = NAN, worst = 0;
        for (const Beat& b : steady) {
            if (b.time < from - stall || b.time >= to) continue;
            const double apart = std::abs(b.offset - baseline);
            worst = std::max(worst, apart);
            if (apart > 0.003) settled = NAN;
            else if (std::isnan(settled)) settled = std::max(0.0, b.time - from);
        }
        const auto [slow, fast] = tempos(clock.beats, from + 2, to);
        report += std::string(report.empty() ? "" : ", ") + "{\"offsetMs\": [" + offsets + "], \"settledAfterS\": " +
                  number(settled, 2) + ", \"worstMs\": " + number(worst * 1e3, 1) + ", \"clockBpm\": [" + number(slow, 2) +
                  ", " + number(fast, 2) + "]}";
    }
    // The heard tempo away from the stalls.
    double slowestHeard = INFINITY, fastestHeard = -INFINITY;
    double quietFrom = began;
    for (std::size_t d = 0; d <= resumed.size(); ++d) {
        const double quietTo = d < resumed.size() ? resumed[d] - stall - 1 : began + runSeconds;
        const auto [slow, fast] = tempos(heard, quietFrom, quietTo);
        slowestHeard = std::min(slowestHeard, slow);
        fastestHeard = std::max(fastestHeard, fast);
        if (d < resumed.size()) quietFrom = resumed[d] + 1;
    }
    std::printf("{\"server\": \"%s\", \"stallS\": %s, \"beats\": %zu, \"heard\": %zu, \"baselineMs\": %s, \"dropouts\": [%s], "
                "\"heardBpm\": [%s, %s], \"strayBeats\": %d, \"starts\": %d, \"stops\": %d}\n",
                server.c_str(), number(stall, 2).c_str(), beats.size(), heard.size(), number(baseline * 1e3, 2).c_str(),
                report.c_str(), number(slowestHeard, 2).c_str(), number(fastestHeard, 2).c_str(), stray, clock.starts,
                clock.stops);
    return 0;
}
