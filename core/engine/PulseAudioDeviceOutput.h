#pragma once

#include "engine/DeviceOutput.h"

#include <memory>

class PulseAudioStream;

// The device output on a sound-server sink. The device is the sink's index plus one.
//
// Time stamps: a buffer's host time is when its first frame reaches the device, that is when
// it is heard minus presentationLatency(); owners add presentationLatency() back, so the
// latency counts exactly once.
class PulseAudioDeviceOutput final : public DeviceOutput {
public:
    explicit PulseAudioDeviceOutput(Render render);
    ~PulseAudioDeviceOutput() override;

    void start(std::uint32_t device, std::int64_t firstChannel, double sampleRate) override;
    void start() override;
    void stop() override;
    // Running on a placed sink that no longer exists or whose stream the server ended.
    bool wasLost() const override;

private:
    void renderBuffer(float* left, float* right, std::int64_t frames, std::uint64_t heardTicks);

    std::unique_ptr<PulseAudioStream> stream_;
    std::int64_t sampleTime_ = 0;  // render thread
};
