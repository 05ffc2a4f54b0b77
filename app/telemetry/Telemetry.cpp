/*
 * Reports feature use, goals, analysis results and active days through one Orvex client, which is
 * swapped whole when sharing is switched on or off. makeClient returns a live client or the shared
 * disabled one, and adopt installs it, so the reporting methods call client_ without checking the
 * switch. The install id, kept in the user defaults, goes with activity, feature installs and
 * goals. reportedDay_ and reached_ hold back repeats.
 */
#include "app/telemetry/Telemetry.h"

#include "analysis/AudioDecoderError.h"
#include "analysis/BeatTracker.h"
#include "app/document/UserDefaults.h"
#include "app/telemetry/LifecycleHub.h"
#include "app/telemetry/TelemetryPlatform.h"
#include "config/Uuid.h"
#include "tags/TagReaderError.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <ctime>

namespace {

// Both keys name stored values: renaming this one would lose the user's choice and fall back to
// sharing, and renaming the next would give the install a new id.
const QString sharesUsageKey = QStringLiteral("sharesUsage");
const QString installKey = QStringLiteral("telemetryInstall");

// The one disabled client every switched-off or unavailable state shares.
const std::shared_ptr<Orvex::OrvexClient>& disabledClient() {
    // Allocated once and never freed, so it is still there for a Telemetry destroyed while the
    // program exits.
    static const auto* client = new std::shared_ptr<Orvex::OrvexClient>([] {
        Orvex::OrvexOptions options;
        options.enabled = false;
        return Orvex::OrvexClient::create(options);
    }());
    return *client;
}

void waitFor(Orvex::Task task) { task.wait(); }

// Waits for a flush on the thread pool, so the main thread never blocks on the network. The
// future is a named local and the job captures nothing: with a capturing lambda as a
// temporary inside the co_await operand, g++ 12's code released the captured task twice.
QCoro::Task<> awaitFlush(std::shared_ptr<Orvex::OrvexClient> client) {
    // flush() is called on the calling thread; only the wait runs on the pool. The client
    // parameter lives in the coroutine's frame, so the client outlasts the wait even if setEnabled
    // swaps it meanwhile.
    QFuture<void> flushed = QtConcurrent::run(waitFor, client->flush());
    co_await flushed;
}

}  // namespace

// These strings are what is sent as the feature dimension, so changing one splits its counts.
std::string_view Telemetry::rawValue(Feature feature) {
    switch (feature) {
        case Feature::trackImport: return "import";
        case Feature::setOrder: return "order";
        case Feature::trackSplit: return "split";
        case Feature::tempo: return "tempo";
        case Feature::monitor: return "monitor";
        case Feature::preview: return "preview";
        case Feature::mixExport: return "export";
        case Feature::vfx: return "vfx";
        case Feature::midiClock: return "midi_clock";
        case Feature::syncPulses: return "sync_pulses";
        case Feature::midiMapping: return "midi_mapping";
    }
    return "";
}

std::string_view Telemetry::rawValue(Goal goal) {
    switch (goal) {
        case Goal::setBuilt: return "set.built";
        case Goal::setPlayed: return "set.played";
    }
    return "";
}

std::optional<Telemetry::Goal> Telemetry::goal(std::string_view raw) {
    // A new goal has to be added to this list as well as to rawValue, or its text is not
    // recognised.
    for (const Goal candidate : {Goal::setBuilt, Goal::setPlayed})
        if (rawValue(candidate) == raw) return candidate;
    return std::nullopt;
}

Telemetry::Setup Telemetry::Setup::standard() {
    Setup setup;
    setup.defaults = &UserDefaults::standard();
    setup.deployment = Deployment::installed();
    setup.appVersion = Identity::version();
    setup.config = AppConfig::current().telemetry;
    // Creates the hub on first use, so the standard setup must first be made on the main thread
    // with the QCoreApplication in place.
    setup.environment.platform = std::make_shared<TelemetryPlatform>(LifecycleHub::shared());
    return setup;
}

Telemetry& Telemetry::shared() {
    static auto* telemetry = new Telemetry(Setup::standard());
    return *telemetry;
}

Telemetry::Telemetry(Setup setup) : setup_(std::move(setup)) {
    UserDefaults& defaults = *setup_.defaults;
    isEnabled_ = defaults.boolean(sharesUsageKey).value_or(true);
    // An empty stored id counts as missing. A new id is saved at once, so later runs find the same
    // one.
    if (const std::optional<QString> stored = defaults.string(installKey); stored && !stored->isEmpty()) {
        install_ = stored->toStdString();
    } else {
        install_ = Uuid::random().text();
        defaults.set(installKey, QString::fromStdString(install_));
    }
    adopt(makeClient(isEnabled_));
}

Telemetry::~Telemetry() {
    if (client_ != disabledClient()) client_->stop();
}

bool Telemetry::isAvailable() { return isAvailable(Deployment::installed()); }

// Tells whether the deployment carries both values a live client needs, not whether the user
// shares usage.
bool Telemetry::isAvailable(const Deployment& deployment) {
    return deployment.string("OrvexProjectKey").has_value() && deployment.string("OrvexPrivacySalt").has_value();
}

std::shared_ptr<Orvex::OrvexClient> Telemetry::makeClient(bool enabled) const {
    const std::optional<std::string> projectKey = setup_.deployment.string("OrvexProjectKey");
    const std::optional<std::string> privacySalt = setup_.deployment.string("OrvexPrivacySalt");
    if (!enabled || !projectKey || !privacySalt) return disabledClient();
    const Orvex::OrvexOptions options =
        Orvex::OrvexOptions::with(true, setup_.config.endpoint, projectKey, setup_.config.project, setup_.config.role,
                                  setup_.appVersion, "production", privacySalt);
    try {
        // Options the library rejects with an exception lead to the disabled client, so they do
        // not stop the application from starting.
        return Orvex::OrvexClient::create(options, setup_.environment);
    } catch (const std::exception&) {
        return disabledClient();
    }
}

void Telemetry::adopt(std::shared_ptr<Orvex::OrvexClient> client) {
    client_ = std::move(client);
    // The counter comes from the client, so the two must be replaced together; otherwise playback
    // time would go to the old client.
    playback_ = client_->counter("playback.seconds");
}

void Telemetry::setEnabled(bool enabled) {
    if (enabled == isEnabled_) return;
    isEnabled_ = enabled;
    setup_.defaults->set(sharesUsageKey, enabled);
    client_->stop();
    adopt(makeClient(enabled));
    // active() marks the day even when the client is disabled. Without this reset, switching
    // sharing on later the same day would not report that day.
    reportedDay_.reset();
    emit enabledChanged(enabled);
    if (enabled) active();
}

std::string Telemetry::today() const {
    const std::int64_t ms = setup_.environment.clock->wallMs();
    // Rounds down for times before 1970 too: -1 ms gives (-1 - 999) / 1000 = -1, the last second
    // of 1969, where plain division would give 0 and the wrong day.
    std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm utc{};
    // The day is counted in UTC, so it changes at midnight UTC and not at local midnight.
    gmtime_r(&seconds, &utc);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    return text;
}

void Telemetry::active() {
    const std::string day = today();
    // An unset reportedDay_ equals no string, so the first call reports.
    if (reportedDay_ == day) return;
    reportedDay_ = day;
    client_->retentionActivity(install_, std::nullopt);
}

void Telemetry::use(Feature feature) {
    const Orvex::ValueMap dimensions{{"feature", Orvex::OrvexValue(std::string(rawValue(feature)))}};
    client_->counter("feature.used", dimensions)->inc();
    // The counter above grows with each use; this one adds the install id, so repeated use by one
    // install counts once.
    client_->distinct("feature.installs", dimensions)->add(install_);
}

void Telemetry::reach(Goal goal) {
    // A goal goes out at most once in the life of this object; the set of reached goals is not
    // stored.
    if (!reached_.insert(goal).second) return;
    client_->conversion(install_, std::string(rawValue(goal)));
    // The task is dropped on purpose: the coroutine runs on by itself and the caller does not wait
    // for the network.
    awaitFlush(client_);
}

std::string Telemetry::outcomeName(const std::exception_ptr& failure) {
    if (!failure) return "ready";
    try {
        // Rethrowing is how the type inside an exception_ptr can be told apart; the catch-all must
        // stay last.
        std::rethrow_exception(failure);
    } catch (const BeatTracker::Failure&) {
        return "no_rhythm";
    } catch (const AudioDecoderError& error) {
        return error.failureCase == AudioDecoderError::Case::conversionFailed ? "undecodable" : "unsupported";
    } catch (const TagReaderError&) {
        return "unreadable";
    } catch (...) {
        return "other";
    }
}

void Telemetry::analyzed(const std::exception_ptr& failure) {
    // The result is one of six fixed words, so no error text or file name is sent.
    client_->counter("track.analyzed", {{"result", Orvex::OrvexValue(outcomeName(failure))}})->inc();
}
