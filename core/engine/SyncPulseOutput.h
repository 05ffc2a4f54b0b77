#pragma once

#include "engine/AudioDevices.h"
#include "engine/DeviceOutput.h"
#include "engine/PlayheadClock.h"
#include "engine/SerialQueue.h"
#include "engine/SyncPulseSchedule.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Drives analogue sync inputs from the set: a full-scale 5 ms pulse on every eighth note of
// the followed player, on the left channel of a chosen device pair (the right one silent),
// computed sample-exactly in the pulse device's own render callback from the followed
// playhead, so the pulses sound in time even through another device with its own latency.
// While the set plays, the pulse channels' own volume is raised to full and unmuted; it is
// put back afterwards unless the user changed it in the meantime.
//
// The engine calls: follow (new main player), setOutput and setOffset (the sync request),
// every tick setPlaying, switchToPendingOutput and takeOutputFailure, and stopPlaying before
// players are dropped. All device work runs on one serial queue; the control calls return at
// once except stopPlaying.
class SyncPulseOutput {
public:
    SyncPulseOutput();
    ~SyncPulseOutput();
    SyncPulseOutput(const SyncPulseOutput&) = delete;
    SyncPulseOutput& operator=(const SyncPulseOutput&) = delete;

    void follow(std::shared_ptr<PlayheadClock> clock);
    // Seconds by which the pulses are moved later (negative: earlier).
    void setOffset(double seconds);
    // The device (uid) and first channel to play on; nullopt: no sync pulses.
    void setOutput(std::optional<std::string> device, std::int64_t firstChannel);
    void setPlaying(bool playing);
    // Returns once the device volume is back as it was.
    void stopPlaying();
    // Retries a device that was asked for but absent, or notices one that went away.
    void switchToPendingOutput();
    // The last failure of a device switch since the previous call, if any.
    std::exception_ptr takeOutputFailure();

    // For observers and tests: the output unit.
    const DeviceOutput& output() const { return *output_; }

    // State shared with the render thread.
    struct Shared {
        std::mutex followedMutex;
        std::shared_ptr<PlayheadClock> followed;
        std::vector<std::shared_ptr<PlayheadClock>> retired;  // under followedMutex
        std::atomic<double> offset{0};
        std::atomic<double> latency{0};
        std::atomic<double> sampleRate{0};
        SyncPulseSchedule schedule;            // render thread only
        std::shared_ptr<PlayheadClock> clock;  // render thread only

        void render(float* left, float* right, std::int64_t frames, const AudioTimeStamp& timeStamp);
    };

private:
    struct Asked {
        std::string device;
        std::int64_t firstChannel = 0;
    };
    struct Raised {
        AudioDevices::VolumeControl control;
        float previous = 0;
        bool wasMuted = false;
    };

    void switchOutput();
    void play(std::uint32_t device, std::int64_t firstChannel);
    void updateVolume();

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<DeviceOutput> output_;
    std::optional<Asked> asked_;    // switcher only
    std::optional<Raised> raised_;  // switcher only
    std::atomic<bool> followedPlays_{false};
    std::atomic<bool> waiting_{false};
    std::mutex failureMutex_;
    std::exception_ptr outputFailure_;
    SerialQueue switcher_{"Ravelmint sync pulses"};
};
