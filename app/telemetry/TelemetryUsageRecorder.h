#pragma once

#include "app/document/UsageRecorder.h"

class Telemetry;

// Hands what the set documents record to a telemetry hook. The application installs one over
// the shared hook at start-up: `UsageRecorder::install(TelemetryUsageRecorder::make())`.
// Names that are no feature or goal of the hook are dropped.
class TelemetryUsageRecorder final : public UsageRecorder {
public:
    // A recorder over `Telemetry::shared()`.
    static std::shared_ptr<UsageRecorder> make();
    explicit TelemetryUsageRecorder(Telemetry& telemetry) : telemetry_(telemetry) {}

    void use(std::string_view feature) override;
    void analyzed(const std::exception_ptr& failure) override;
    void reach(std::string_view goal) override;
    void playbackStarted(std::int64_t tracks) override;
    void played(double seconds) override;
    void increment(std::string_view name) override;

private:
    Telemetry& telemetry_;
};
