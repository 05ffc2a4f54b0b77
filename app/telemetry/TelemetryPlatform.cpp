/*
 * Ties a telemetry client to the system's sleep, wake and quit events and chooses the path of its
 * retained file. The observer registers one callback per event and keeps the returned tokens,
 * which it hands back on removal or destruction. The hub is held by reference, so it has to
 * outlive both the platform and its observers.
 */
#include "app/telemetry/TelemetryPlatform.h"

#include "app/document/Identity.h"
#include "app/telemetry/LifecycleHub.h"
#include "orvex/OrvexClient.h"
#include "platform/Folders.h"

TelemetryLifecycleObserver::TelemetryLifecycleObserver(std::weak_ptr<Orvex::OrvexClient> client, LifecycleHub& hub)
    : hub_(hub) {
    using Event = LifecycleHub::Event;
    // The callbacks capture only the weak pointer, so a registration never keeps the client alive
    // and an event after its end does nothing.
    const std::vector<std::uint64_t> tokens{
        hub_.observe(Event::willSleep,
                     [client] {
                         if (const auto held = client.lock()) held->suspend();
                     }),
        hub_.observe(Event::didWake,
                     [client] {
                         if (const auto held = client.lock()) held->withCore([](Orvex::OrvexCore& core) { core.resume(); });
                     }),
        hub_.observe(Event::willTerminate,
                     [client] {
                         if (const auto held = client.lock()) held->stop();
                     }),
    };
    std::lock_guard guard(lock_);
    tokens_ = tokens;
}

TelemetryLifecycleObserver::~TelemetryLifecycleObserver() { remove(); }

void TelemetryLifecycleObserver::remove() {
    std::vector<std::uint64_t> tokens;
    {
        // Swapping the list out under the lock leaves a second caller nothing to unregister, and
        // the hub is called without the lock held.
        std::lock_guard guard(lock_);
        tokens.swap(tokens_);
    }
    for (const std::uint64_t token : tokens) hub_.unobserve(token);
}

std::string TelemetryPlatform::defaultRetainedPath(const std::string& project, const std::string& role) const {
    std::filesystem::path folder;
    try {
        folder = Folders::applicationSupport();
    } catch (const std::exception&) {
        // No home folder to be found: the temporary folder stands in, so creation never fails.
        folder = std::filesystem::temp_directory_path();
    }
    return (folder / Identity::applicationId / ("orvex-retained-" + project + "-" + role + ".json")).string();
}

std::unique_ptr<Orvex::LifecycleObserver> TelemetryPlatform::makeLifecycleObserver(
    std::weak_ptr<Orvex::OrvexClient> client) const {
    return std::make_unique<TelemetryLifecycleObserver>(std::move(client), hub_);
}
