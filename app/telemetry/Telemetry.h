#pragma once

#include "app/document/Identity.h"
#include "config/AppConfig.h"
#include "orvex/Counter.h"
#include "orvex/OrvexClient.h"

#include <QObject>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class UserDefaults;

// The application's one access point to usage telemetry. Honours the user's usage-statistics
// switch ("sharesUsage"), keeps the install id ("telemetryInstall"), sends the daily retention
// ping, records feature use, goals and analysis outcomes, and hands the current client and the
// playback counter to code that records more itself. Every call returns at once; the only
// background step is the flush after a goal. Main thread.
//
// Telemetry is available only when the deployment file names a project key and a privacy
// salt; otherwise, or while switched off, the shared disabled client records nothing.
class Telemetry : public QObject {
    Q_OBJECT
public:
    enum class Feature {
        trackImport,  // "import"
        setOrder,     // "order"
        trackSplit,   // "split"
        tempo,        // "tempo"
        monitor,      // "monitor"
        preview,      // "preview"
        mixExport,    // "export"
        vfx,          // "vfx"
        midiClock,    // "midi_clock"
        syncPulses,   // "sync_pulses"
        midiMapping,  // "midi_mapping"
    };
    enum class Goal {
        setBuilt,   // "set.built"
        setPlayed,  // "set.played"
    };
    static std::string_view rawValue(Feature feature);
    static std::string_view rawValue(Goal goal);
    // The goal whose raw value is exactly `raw`.
    static std::optional<Goal> goal(std::string_view raw);

    // What an instance is made from; the shared instance uses the application's own.
    struct Setup {
        UserDefaults* defaults = nullptr;
        Deployment deployment;
        // The application's version sent with every envelope; absent: none (no client then).
        std::optional<std::string> appVersion;
        AppConfig::Telemetry config;
        Orvex::OrvexEnvironment environment;

        // The standard user defaults, the installed deployment file, this build's version,
        // the compiled-in settings, the system clock and the application's platform.
        static Setup standard();
    };

    // The one instance, made on first use (on the main thread, after the application exists).
    static Telemetry& shared();
    explicit Telemetry(Setup setup);
    ~Telemetry() override;

    // Whether telemetry can be switched on in this installation: the installed deployment file
    // holds both the project key and the privacy salt.
    static bool isAvailable();
    static bool isAvailable(const Deployment& deployment);

    // The usage-statistics switch. Setting another value stores it, stops the current client,
    // makes the client for the new state, forgets the day of the last ping and, when switched
    // on, pings.
    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled);

    const std::shared_ptr<Orvex::OrvexClient>& client() const { return client_; }
    // The current client's "playback.seconds" counter.
    const std::shared_ptr<Orvex::Counter>& playback() const { return playback_; }
    // The install id: upper-case UUID text, stored once and kept for good.
    const std::string& install() const { return install_; }
    // The UTC day (YYYY-MM-DD) of this run's last retention ping.
    const std::optional<std::string>& reportedDay() const { return reportedDay_; }
    double playedSeconds() const { return playedSeconds_; }
    void setPlayedSeconds(double seconds) { playedSeconds_ = seconds; }
    const AppConfig::Telemetry& config() const { return setup_.config; }

    // Sends the retention ping unless one went out today (UTC) in this run.
    void active();
    // Counts one use of `feature` and adds the install to the feature's installs.
    void use(Feature feature);
    // Records `goal` once per run as a conversion and flushes in the background.
    void reach(Goal goal);
    // Counts one finished analysis; a null `failure` is a success.
    void analyzed(const std::exception_ptr& failure);

    // "ready", "no_rhythm", "undecodable", "unsupported", "unreadable" or "other".
    static std::string outcomeName(const std::exception_ptr& failure);

signals:
    void enabledChanged(bool enabled);

private:
    std::shared_ptr<Orvex::OrvexClient> makeClient(bool enabled) const;
    void adopt(std::shared_ptr<Orvex::OrvexClient> client);
    std::string today() const;

    Setup setup_;
    bool isEnabled_ = true;
    std::shared_ptr<Orvex::OrvexClient> client_;
    std::shared_ptr<Orvex::Counter> playback_;
    std::string install_;
    std::optional<std::string> reportedDay_;
    std::set<Goal> reached_;
    double playedSeconds_ = 0;
};
