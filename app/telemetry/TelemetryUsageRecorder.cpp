/*
 * Turns usage events named by strings into calls on the telemetry hook. Feature and goal names
 * must equal a raw value exactly, while counter names pass through unchecked. Played time adds up
 * in the hook itself, so it carries on across recorders.
 */
#include "app/telemetry/TelemetryUsageRecorder.h"

#include "app/telemetry/Telemetry.h"

#include <vector>

std::shared_ptr<UsageRecorder> TelemetryUsageRecorder::make() {
    return std::make_shared<TelemetryUsageRecorder>(Telemetry::shared());
}

void TelemetryUsageRecorder::use(std::string_view feature) {
    using F = Telemetry::Feature;
    // A feature missing from this list is dropped silently, so a new enumerator has to be added
    // here too.
    for (const F candidate : {F::trackImport, F::setOrder, F::trackSplit, F::tempo, F::monitor, F::preview, F::mixExport,
                              F::vfx, F::midiClock, F::syncPulses, F::midiMapping})
        if (Telemetry::rawValue(candidate) == feature) return telemetry_.use(candidate);
}

void TelemetryUsageRecorder::analyzed(const std::exception_ptr& failure) { telemetry_.analyzed(failure); }

void TelemetryUsageRecorder::reach(std::string_view goal) {
    if (const auto known = Telemetry::goal(goal)) telemetry_.reach(*known);
}

void TelemetryUsageRecorder::playbackStarted(std::int64_t tracks) {
    const auto& client = telemetry_.client();
    if (!client) return;
    client->counter("playback.start")->inc();
    client->histogram("set.tracks", {}, std::vector<double>{5, 10, 20, 40, 80, 160})->observe(double(tracks));
}

void TelemetryUsageRecorder::played(double seconds) {
    if (const auto& counter = telemetry_.playback()) counter->add(seconds);
    telemetry_.setPlayedSeconds(telemetry_.playedSeconds() + seconds);
    // Stays true once the threshold is passed; `reach` records the goal once per run. With a
    // threshold of 60, three calls of 25 seconds reach it on the third, at 75.
    if (telemetry_.playedSeconds() >= telemetry_.config().playedSeconds) telemetry_.reach(Telemetry::Goal::setPlayed);
}

void TelemetryUsageRecorder::increment(std::string_view name) {
    if (const auto& client = telemetry_.client()) client->counter(std::string(name))->inc();
}
