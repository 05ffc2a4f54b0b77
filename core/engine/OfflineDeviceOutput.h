#pragma once

#include "engine/DeviceOutput.h"

// An output without a device: start() only marks it running, placing it always fails with
// SetPlayerFailure, it is never lost and nothing ever calls its render closure.
class OfflineDeviceOutput final : public DeviceOutput {
public:
    explicit OfflineDeviceOutput(Render render) : DeviceOutput(std::move(render)) {}

    void start(std::uint32_t device, std::int64_t firstChannel, double sampleRate) override;
    void start() override { running_.store(true, std::memory_order_release); }
    void stop() override { running_.store(false, std::memory_order_release); }
    bool wasLost() const override { return false; }
};
