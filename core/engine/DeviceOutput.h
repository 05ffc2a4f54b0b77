#pragma once

#include "engine/AudioTimeStamp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// Puts a render closure on the air: places an output on one device and one pair of adjacent
// device channels and calls the closure for every buffer the device asks for, from the
// device's real-time thread. The closure always fills two channels (left, right) of 32-bit
// floats at the sample rate given to start; every other device channel stays silent.
//
// It does not choose devices, follow device changes or retry: owners start, restart and stop
// it, and poll wasLost to notice a device that went away. Owners serialise their calls to
// start and stop; the fields may be read from any thread.
//
// Backends: PulseAudioDeviceOutput (a sound-server stream), OfflineDeviceOutput (no device
// at all); the tests drive one by hand.
class DeviceOutput {
public:
    // Fills `frames` frames of left and right for the buffer with that time stamp.
    using Render = std::function<void(float* left, float* right, std::int64_t frames, const AudioTimeStamp& timeStamp)>;

    virtual ~DeviceOutput() = default;
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;

    // (Re)places the output on `device` with left on `firstChannel` and right on the one after
    // it, rendering at `sampleRate`, and starts it. A pair that does not fit the device (or a
    // negative first channel) is not an error: the output runs and nothing of it is heard.
    // Throws SetPlayerFailure (no such device, no output channels, no device backend) or
    // AudioDevices::Failure; after a failure the output is neither placed nor running.
    virtual void start(std::uint32_t device, std::int64_t firstChannel, double sampleRate) = 0;
    // Resumes on the device it was last placed on. Throws SetPlayerFailure when never placed.
    virtual void start() = 0;
    // Stops rendering; placement is kept so start() can resume. No render call is under way
    // or comes once this returns.
    virtual void stop() = 0;
    // Running on a placed device that has gone away.
    virtual bool wasLost() const = 0;

    // The device played on (0: none), the channel receiving left, whether it runs, and the
    // device's presentation latency in seconds read when it was last placed.
    std::uint32_t placed() const { return placed_.load(std::memory_order_acquire); }
    std::int64_t channel() const { return channel_.load(std::memory_order_acquire); }
    bool running() const { return running_.load(std::memory_order_acquire); }
    double presentationLatency() const { return presentationLatency_.load(std::memory_order_acquire); }

    // Which rendered channel each device channel receives: 0 left, 1 right, -1 nothing.
    // The pair fits when the device has firstChannel + 2 channels, or when it has exactly one
    // channel and firstChannel is 0; otherwise every entry is -1.
    static std::vector<int> channelMap(std::int64_t deviceChannels, std::int64_t firstChannel);

protected:
    explicit DeviceOutput(Render render) : render_(std::move(render)) {}

    Render render_;
    std::atomic<std::uint32_t> placed_{0};
    std::atomic<std::int64_t> channel_{0};
    std::atomic<bool> running_{false};
    std::atomic<double> presentationLatency_{0};
};
