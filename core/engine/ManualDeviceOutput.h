#pragma once

#include "engine/DeviceOutput.h"

#include <vector>

// A device output whose device is driven by hand, so the code that feeds an output can be
// tested frame by frame: the test plays the device's real-time thread by calling pull with
// the buffer size and time stamp it wants. The device has a fixed channel count and
// presentation latency; any non-zero device id names it. `setLost` makes it disappear.
class ManualDeviceOutput final : public DeviceOutput {
public:
    ManualDeviceOutput(Render render, std::int64_t deviceChannels, double presentationLatency = 0);

    void start(std::uint32_t device, std::int64_t firstChannel, double sampleRate) override;
    void start() override;
    void stop() override;
    bool wasLost() const override;

    // One buffer as the device plays it: `deviceChannels` channels of `frames` frames, the
    // rendered pair placed by the channel map. While the output is not running nothing is
    // rendered and every channel is silent.
    std::vector<std::vector<float>> pull(std::int64_t frames, const AudioTimeStamp& timeStamp);

    void setLost(bool lost) { lost_ = lost; }
    double sampleRate() const { return sampleRate_; }

    const std::int64_t deviceChannels;

private:
    double deviceLatency_;
    double sampleRate_ = 0;
    std::vector<int> map_;
    std::atomic<bool> lost_{false};
    std::vector<float> left_, right_;
};
