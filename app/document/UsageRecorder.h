#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

// What the set documents record of their use, by the telemetry hook's raw names: features
// ("import", "order", "split", "tempo", …), finished analyses and goals ("set.built"). The
// documents sit below the telemetry hook, so the application installs the hook's recorder at
// start-up (`TelemetryUsageRecorder` of app/telemetry); until then nothing is recorded. Every
// call returns at once. Main thread.
class UsageRecorder {
public:
    virtual ~UsageRecorder() = default;
    virtual void use(std::string_view feature) = 0;
    // A null `failure` is a success.
    virtual void analyzed(const std::exception_ptr& failure) = 0;
    virtual void reach(std::string_view goal) = 0;
    // Playback started from silence in a set of `tracks` tracks ("playback.start", "set.tracks").
    virtual void playbackStarted(std::int64_t tracks) { (void)tracks; }
    // The main player played for `seconds` more ("playback.seconds", the goal "set.played").
    virtual void played(double seconds) { (void)seconds; }
    // One more of the telemetry counter `name` ("playback.recovered", "engine.lost").
    virtual void increment(std::string_view name) { (void)name; }

    // The installed recorder; one that records nothing before any is installed.
    static UsageRecorder& current();
    // Installs `recorder` (null: record nothing again).
    static void install(std::shared_ptr<UsageRecorder> recorder);
};
