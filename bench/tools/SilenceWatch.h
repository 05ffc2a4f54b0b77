#pragma once

// Recordings of the main sink's monitor (ravelmint_main under scripts/with-audio) for the
// long-run benchmarks: the recording itself, the runs of exact silence of 2 ms or more that
// follow the first sound (a synthesized set never holds exact zeros while it plays, so each such
// run is a dropout unless the benchmark announced a wait there), and a watch that finds them as
// it goes: a long recording need not fit in memory.
#include "feed/HostTime.h"

#include <pulse/simple.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Records `ravelmint_main.monitor` (stereo float at 44100 Hz) on a thread of its own and hands
// every block of 441 frames to `onBlock`, with the host time (seconds of CLOCK_MONOTONIC) at
// which the block's last frame was heard, as the stream's latency tells it.
class MonitorRecording {
public:
    static constexpr double rate = 44100;
    using Block = std::function<void(const float* interleaved, std::size_t frames, double lastHeard)>;

    MonitorRecording(const char* name, Block onBlock) : onBlock_(std::move(onBlock)) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), 2};
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(blockFrames * 2 * sizeof(float));
        int error = 0;
        stream_ = pa_simple_new(nullptr, name, PA_STREAM_RECORD, "ravelmint_main.monitor", "monitor", &spec, nullptr,
                                &attributes, &error);
        if (!stream_) {
            std::fprintf(stderr, "%s: cannot record ravelmint_main.monitor (run under scripts/with-audio)\n", name);
            std::exit(1);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~MonitorRecording() {
        stop_ = true;
        thread_.join();
        pa_simple_free(stream_);
    }
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

private:
    static constexpr std::size_t blockFrames = 441;

    void run() {
        std::vector<float> block(2 * blockFrames);
        while (!stop_) {
            int error = 0;
            if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), &error) < 0) break;
            const double now = HostTime::now();
            const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
            onBlock_(block.data(), blockFrames, now - static_cast<double>(latency) / 1e6);
        }
    }

    Block onBlock_;
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Gaps in a recording of a set that plays: runs of 2 ms or more of exact silence that sound
// ends, counted once the sound has begun (nothing in a playing set is that silent).
class GapFinder {
public:
    struct Gap {
        std::int64_t start, end;  // recording frames
    };

    // Frame `frame` of the recording; a gap when this sound ends one.
    std::optional<Gap> add(std::int64_t frame, bool silent) {
        if (silent) {
            if (runStart_ < 0) runStart_ = frame;
            return std::nullopt;
        }
        std::optional<Gap> gap;
        if (began_ && runStart_ >= 0 && frame - runStart_ >= shortest_) gap = Gap{runStart_, frame};
        began_ = true;
        runStart_ = -1;
        return gap;
    }
    // Where the run of silence under way began, once sound has begun and the run is long
    // enough to be a gap.
    std::optional<std::int64_t> silentSince(std::int64_t nextFrame) const {
        if (!began_ || runStart_ < 0 || nextFrame - runStart_ < shortest_) return std::nullopt;
        return runStart_;
    }
    // Forgets what came so far: the next sound begins anew.
    void reset() {
        began_ = false;
        runStart_ = -1;
    }

private:
    const std::int64_t shortest_ = static_cast<std::int64_t>(0.002 * MonitorRecording::rate);
    std::int64_t runStart_ = -1;
    bool began_ = false;
};

}  // namespace bench

// The gaps of the main sink's monitor, found while it is recorded.
class SilenceWatch {
public:
    static constexpr double rate = bench::MonitorRecording::rate;
    using Gap = bench::GapFinder::Gap;

    // `program` names the benchmark in the message of a recording that cannot start. The first
    // `keptSeconds` after the first sound are kept (the left channel), for `kept`.
    explicit SilenceWatch(const std::string& program, double keptSeconds = 0)
        : keptFrames_(static_cast<std::size_t>(keptSeconds * rate)),
          recording_(program.c_str(), [this](const float* block, std::size_t frames, double lastHeard) {
              std::lock_guard lock(mutex_);
              for (std::size_t i = 0; i < frames; ++i, ++recorded_) {
                  const bool silent = block[2 * i] == 0.0f && block[2 * i + 1] == 0.0f;
                  if (!silent && !firstSound_)
                      firstSound_ = FirstSound{recorded_, lastHeard - static_cast<double>(frames - 1 - i) / rate};
                  if (firstSound_ && kept_.size() < keptFrames_) kept_.push_back(block[2 * i]);
                  if (const auto gap = finder_.add(recorded_, silent)) gaps_.push_back(*gap);
              }
              frames_.store(recorded_);
          }) {}

    // The first frame that was not silent: its recording frame and the host time (seconds of
    // CLOCK_MONOTONIC) at which it was heard.
    struct FirstSound {
        std::int64_t frame = 0;
        double heard = 0;
    };

    // Frames recorded so far.
    std::int64_t frames() const { return frames_.load(); }
    // The first sound recorded, once there was one.
    std::optional<FirstSound> firstSound() const {
        std::lock_guard lock(mutex_);
        return firstSound_;
    }
    // What was kept of the left channel, from the first sound on.
    std::vector<float> kept() const {
        std::lock_guard lock(mutex_);
        return kept_;
    }
    // The runs that ended so far.
    std::vector<Gap> gaps() const {
        std::lock_guard lock(mutex_);
        return gaps_;
    }
    // The run under way, once it is long enough, up to the last frame recorded.
    std::optional<Gap> silenceNow() const {
        std::lock_guard lock(mutex_);
        const std::optional<std::int64_t> since = finder_.silentSince(recorded_);
        if (!since) return std::nullopt;
        return Gap{*since, recorded_};
    }

private:
    std::atomic<std::int64_t> frames_{0};
    mutable std::mutex mutex_;
    bench::GapFinder finder_;         // under mutex_
    std::vector<Gap> gaps_;           // under mutex_
    std::int64_t recorded_ = 0;       // under mutex_
    std::optional<FirstSound> firstSound_;  // under mutex_
    const std::size_t keptFrames_;
    std::vector<float> kept_;           // under mutex_
    bench::MonitorRecording recording_;  // last: its thread starts once the rest is there
};
