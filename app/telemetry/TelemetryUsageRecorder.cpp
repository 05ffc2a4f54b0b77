#include "app/telemetry/TelemetryUsageRecorder.h"

#include "app/telemetry/Telemetry.h"

std::shared_ptr<UsageRecorder> TelemetryUsageRecorder::make() {
    return std::make_shared<TelemetryUsageRecorder>(Telemetry::shared());
}

void TelemetryUsageRecorder::use(std::string_view feature) {
    using F = Telemetry::Feature;
    for (const F candidate : {F::trackImport, F::setOrder, F::trackSplit, F::tempo, F::monitor, F::preview, F::mixExport,
                              F::vfx, F::midiClock, F::syncPulses, F::midiMapping})
        if (Telemetry::rawValue(candidate) == feature) return telemetry_.use(candidate);
}

void TelemetryUsageRecorder::analyzed(const std::exception_ptr& failure) { telemetry_.analyzed(failure); }

void TelemetryUsageRecorder::reach(std::string_view goal) {
    if (const auto known = Telemetry::goal(goal)) telemetry_.reach(*known);
}
