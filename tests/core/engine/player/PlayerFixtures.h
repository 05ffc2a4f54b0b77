#pragma once

// Small helpers of the set player suites: in-memory tracks, layouts, time stamps and a device
// set whose output is driven by hand.

#include "fixtures/Waiting.h"
#include "engine/AudioTimeStamp.h"
#include "fixtures/ManualDeviceOutput.h"
#include "engine/SetPlayer.h"
#include "engine/SourceCache.h"

#include "feed/HostTime.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace PlayerFixtures {

inline constexpr double rate = 44100;

inline AppConfig::Playback playback() { return AppConfig::current().playback; }

// A buffer time stamp whose host time is `seconds` of the host clock.
inline AudioTimeStamp stamp(double seconds) { return AudioTimeStamp{HostTime::ticks(seconds), true, 0}; }

inline PCMBuffer constant(double seconds, float value) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate), value);
    return PCMBuffer{{samples, samples}, rate};
}

// A cache over in-memory tracks, keyed by file name.
inline std::shared_ptr<SourceCache> cacheOf(std::map<std::string, PCMBuffer> files) {
    auto shared = std::make_shared<std::map<std::string, PCMBuffer>>(std::move(files));
    return std::make_shared<SourceCache>(6, rate, [shared](const FileUrl& url, double) {
        auto it = shared->find(url.lastPathComponent());
        if (it == shared->end()) throw std::runtime_error("no such file");
        return it->second;
    });
}

// The same with every track decoded already, so a producer stepped by hand never holds for a
// decode under way.
inline std::shared_ptr<SourceCache> decodedCacheOf(const std::map<std::string, PCMBuffer>& files) {
    auto cache = cacheOf(files);
    for (const auto& [name, buffer] : files) cache->buffer(FileUrl::fromPath("/music/" + name));
    return cache;
}

// One entry playing track bars 0 ... bars of `file` from set bar `startBar`; without a grid
// when `bpm` is 0 (its analysis not there yet: counted in the set's length, never rendered,
// and a player holds before it).
inline PlacedEntry entry(const char* file, std::int64_t startBar, std::int64_t bars, double bpm) {
    PlacedEntry e;
    e.id = Uuid::random();
    e.file = FileUrl::fromPath(std::string("/music/") + file);
    e.startBar = startBar;
    e.cueInBar = 0;
    e.cueOutBar = bars;
    e.barCount = bars;
    if (bpm > 0) e.grid = BeatGrid{bpm, 0, 0, 1};
    return e;
}

// Waits up to `seconds` for `done`.
inline bool waitFor(const std::function<bool()>& done, double seconds = 10) { return Fixtures::waitFor(done, seconds); }

// Whether `action` fails with `outputUnavailable` (and nothing else).
inline bool isOutputUnavailable(const std::function<void()>& action) {
    try {
        action();
    } catch (const SetPlayer::Failure& f) {
        return f.failure == SetPlayer::Failure::Case::outputUnavailable;
    }
    return false;
}

// Devices named by uid, each a hand-driven stereo output; the test changes what is present.
class ManualDevices final : public SetPlayer::Devices {
public:
    explicit ManualDevices(std::map<std::string, std::uint32_t> present, std::optional<std::uint32_t> defaultDevice)
        : present_(std::move(present)), default_(defaultDevice) {}

    std::optional<std::uint32_t> defaultOutput() const override {
        std::lock_guard lock(mutex_);
        return default_;
    }
    std::optional<std::uint32_t> output(const std::string& uid) const override {
        std::lock_guard lock(mutex_);
        auto it = present_.find(uid);
        if (it == present_.end()) return std::nullopt;
        return it->second;
    }
    std::unique_ptr<DeviceOutput> makeOutput(DeviceOutput::Render render) const override {
        return std::make_unique<ManualDeviceOutput>(std::move(render), 2, 0.01);
    }

    void setPresent(const std::string& uid, std::optional<std::uint32_t> device) {
        std::lock_guard lock(mutex_);
        if (device) present_[uid] = *device;
        else present_.erase(uid);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint32_t> present_;
    std::optional<std::uint32_t> default_;
};

inline ManualDeviceOutput& manual(SetPlayer& player) { return dynamic_cast<ManualDeviceOutput&>(player.output()); }

}  // namespace PlayerFixtures
