#pragma once

#include "orvex/LifecycleObserver.h"
#include "orvex/PlatformProvider.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LifecycleHub;

namespace Orvex {
class OrvexClient;
}

// Follows sleep, wake and quit for one enabled telemetry client (held weakly): sleep suspends
// it, wake resumes its core under the client's gate, quit stops it.
class TelemetryLifecycleObserver final : public Orvex::LifecycleObserver {
public:
    TelemetryLifecycleObserver(std::weak_ptr<Orvex::OrvexClient> client, LifecycleHub& hub);
    ~TelemetryLifecycleObserver() override;

    // Unregisters everything; a second call does nothing. Any thread.
    void remove() override;

private:
    LifecycleHub& hub_;
    std::mutex lock_;
    std::vector<std::uint64_t> tokens_;
};

// The application's platform defaults for telemetry clients: the retained-metrics file in
// the application's folder under $XDG_DATA_HOME, and a life-cycle observer on the hub.
class TelemetryPlatform final : public Orvex::PlatformProvider {
public:
    explicit TelemetryPlatform(LifecycleHub& hub) : hub_(hub) {}

    // <$XDG_DATA_HOME>/app.ravelmint.Ravelmint/orvex-retained-<project>-<role>.json; nothing is
    // created.
    std::string defaultRetainedPath(const std::string& project, const std::string& role) const override;
    std::unique_ptr<Orvex::LifecycleObserver> makeLifecycleObserver(std::weak_ptr<Orvex::OrvexClient> client) const override;

private:
    LifecycleHub& hub_;
};
