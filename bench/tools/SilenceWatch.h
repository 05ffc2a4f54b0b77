#pragma once

// Records the main sink's monitor (ravelmint_main under scripts/with-audio) on its own thread
// and finds the runs of exact silence of 2 ms or more that follow the first sound, as it
// goes: a long recording need not fit in memory. A synthesized set never holds exact zeros
// while it plays, so each such run is a dropout unless the benchmark announced a wait there.
#include <pulse/simple.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class SilenceWatch {
public:
    static constexpr double rate = 44100;

    // `program` names the benchmark in the message of a recording that cannot start.
    explicit SilenceWatch(const std::string& program) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), 2};
        int error = 0;
        stream_ = pa_simple_new(nullptr, program.c_str(), PA_STREAM_RECORD, "ravelmint_main.monitor", "watch", &spec, nullptr,
                                nullptr, &error);
        if (!stream_) {
            std::fprintf(stderr, "%s: cannot record ravelmint_main.monitor (run under scripts/with-audio)\n", program.c_str());
            std::exit(1);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~SilenceWatch() {
        stop_ = true;
        thread_.join();
        pa_simple_free(stream_);
    }
    SilenceWatch(const SilenceWatch&) = delete;
    SilenceWatch& operator=(const SilenceWatch&) = delete;

    // Frames recorded so far.
    std::int64_t frames() const { return frames_.load(); }

    struct Gap {
        std::int64_t start, end;  // recording frames
    };
    // The runs that ended so far.
    std::vector<Gap> gaps() const {
        std::lock_guard lock(mutex_);
        return gaps_;
    }
    // The run under way, once it is long enough, up to the last frame recorded.
    std::optional<Gap> silenceNow() const {
        std::lock_guard lock(mutex_);
        if (openSince_ < 0 || recorded_ - openSince_ < shortest) return std::nullopt;
        return Gap{openSince_, recorded_};
    }

private:
    static constexpr auto shortest = static_cast<std::int64_t>(0.002 * rate);

    void run() {
        std::vector<float> block(2 * 441);
        std::int64_t runStart = -1;
        bool started = false;
        while (!stop_) {
            int error = 0;
            if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), &error) < 0) break;
            std::int64_t frame = frames_.load();
            for (std::size_t i = 0; i < block.size(); i += 2, ++frame) {
                const bool silent = block[i] == 0.0f && block[i + 1] == 0.0f;
                if (silent && runStart < 0) runStart = frame;
                if (!silent) {
                    if (started && runStart >= 0 && frame - runStart >= shortest) {
                        std::lock_guard lock(mutex_);
                        gaps_.push_back({runStart, frame});
                    }
                    started = true;
                    runStart = -1;
                }
            }
            frames_.store(frame);
            std::lock_guard lock(mutex_);
            openSince_ = started ? runStart : -1;
            recorded_ = frame;
        }
    }

    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> frames_{0};
    mutable std::mutex mutex_;
    std::vector<Gap> gaps_;
    std::int64_t openSince_ = -1, recorded_ = 0;  // under mutex_
};
