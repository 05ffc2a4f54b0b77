#pragma once

// Helpers for the suites that run beside the private sound server of scripts/with-audio:
// temporary sinks, the server's command-line client, and a recorder of a sink's monitor that
// knows at which host time each recorded frame was played.

#include "fixtures/Waiting.h"
#include "config/MainThread.h"

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace SoundServer {

// The channel layout the test sinks use for a channel count.
inline std::string layout(int channels) {
    switch (channels) {
        case 1: return "mono";
        case 2: return "front-left,front-right";
        case 4: return "front-left,front-right,rear-left,rear-right";
        case 8: return "front-left,front-right,rear-left,rear-right,front-center,lfe,side-left,side-right";
        default: {
            std::string map;
            for (int i = 0; i < channels; ++i) map += (i ? ",aux" : "aux") + std::to_string(i);
            return map;
        }
    }
}

inline double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs a pactl command and returns its output (trailing newline removed).
inline std::string pactl(const std::string& arguments) {
    std::string out;
    if (FILE* p = popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A null sink that exists for one test; unloaded at the end unless the test did it.
class TemporarySink {
public:
    TemporarySink(const std::string& name, int channels, int rate = 44100) : name(name) {
        module = pactl("load-module module-null-sink sink_name=" + name + " rate=" + std::to_string(rate) +
                       " format=float32le channels=" + std::to_string(channels) + " channel_map=" + layout(channels) + " norewinds=1");
        EXPECT_FALSE(module.empty()) << "cannot load a sink " << name;
    }
    ~TemporarySink() { unload(); }
    void unload() {
        if (!module.empty()) pactl("unload-module " + module);
        module.clear();
    }
    const std::string name;
    std::string module;
};

// Waits up to `seconds` for `done`, running the main-thread jobs meanwhile (this thread
// plays the main thread).
inline bool waitFor(const std::function<bool()>& done, double seconds = 5) {
    return Fixtures::waitFor(
        [&] {
            MainThread::runPending();
            return done();
        },
        seconds, std::chrono::milliseconds(2));
}

// Records a sink's monitor in the layout of the test sinks from construction until stop().
class Recorder {
public:
    Recorder(const std::string& sink, int channels, int rate) : channels(channels), rate(rate) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), static_cast<std::uint8_t>(channels)};
        const auto unset = static_cast<std::uint32_t>(-1);
        pa_buffer_attr attr{unset, unset, unset, unset, static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec))};
        pa_channel_map map;
        pa_channel_map_parse(&map, layout(channels).c_str());
        int error = 0;
        stream_ = pa_simple_new(nullptr, "ravelmint-device-test", PA_STREAM_RECORD, (sink + ".monitor").c_str(), "monitor",
                                &spec, &map, &attr, &error);
        if (!stream_) {
            ADD_FAILURE() << "cannot record " << sink << ": " << pa_strerror(error);
            return;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Recorder() { stop(); }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
        stream_ = nullptr;
    }

    // One recorded channel.
    std::vector<float> channel(int c) const {
        std::vector<float> out;
        for (std::size_t i = static_cast<std::size_t>(c); i < samples_.size(); i += static_cast<std::size_t>(channels))
            out.push_back(samples_[i]);
        return out;
    }
    // Host time at which recorded frame `frame` was played (after stop), from the stream's
    // first `readings` latency readings (all by default). A null sink keeps its own time
    // across a stall of the server, but the stream's readings wander for seconds after one.
    double hostTimeOf(std::int64_t frame, std::size_t readings = static_cast<std::size_t>(-1)) const {
        std::vector<double> o(origins_.begin(), origins_.begin() + static_cast<std::ptrdiff_t>(std::min(readings, origins_.size())));
        if (o.empty()) return 0;
        std::nth_element(o.begin(), o.begin() + static_cast<std::ptrdiff_t>(o.size() / 2), o.end());
        return o[o.size() / 2] + static_cast<double>(frame) / rate;
    }

    // Latency readings taken so far.
    std::size_t readings() const { return readingCount_.load(); }

    const int channels, rate;

private:
    void run() {
        const std::size_t block = 480 * static_cast<std::size_t>(channels);
        std::vector<float> buffer(block);
        int error = 0;
        while (!stop_) {
            if (pa_simple_read(stream_, buffer.data(), block * sizeof(float), &error) < 0) return;
            const double readAt = now();
            samples_.insert(samples_.end(), buffer.begin(), buffer.end());
            const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
            if (latency == static_cast<pa_usec_t>(-1)) continue;
            // The frame after the last one read was played `latency` ago.
            const auto frames = static_cast<double>(samples_.size() / static_cast<std::size_t>(channels));
            origins_.push_back(readAt - static_cast<double>(latency) / 1e6 - frames / rate);
            readingCount_.store(origins_.size());
        }
    }

    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::vector<float> samples_;
    std::vector<double> origins_;
    std::atomic<std::size_t> readingCount_{0};
};

// The frames where runs of samples at or above `threshold` begin, and their lengths.
struct Run {
    std::int64_t start, length;
};
inline std::vector<Run> runs(const std::vector<float>& x, float threshold = 0.5f) {
    std::vector<Run> out;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] < threshold) continue;
        std::size_t j = i;
        while (j < x.size() && x[j] >= threshold) ++j;
        out.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(j - i)});
        i = j;
    }
    return out;
}

inline float peak(const std::vector<float>& x) {
    float p = 0;
    for (float v : x) p = std::max(p, std::abs(v));
    return p;
}

}  // namespace SoundServer
