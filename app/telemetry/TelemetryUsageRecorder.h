#pragma once

#include "app/document/UsageRecorder.h"

// Hands what the set documents record to the telemetry hook (`Telemetry::shared()`). The
// application installs it once at start-up: `UsageRecorder::install(TelemetryUsageRecorder::make())`.
// Names that are no feature or goal of the hook are dropped.
class TelemetryUsageRecorder final : public UsageRecorder {
public:
    static std::shared_ptr<UsageRecorder> make();

    void use(std::string_view feature) override;
    void analyzed(const std::exception_ptr& failure) override;
    void reach(std::string_view goal) override;
};
