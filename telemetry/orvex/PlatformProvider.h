#pragma once

#include "orvex/LifecycleObserver.h"

#include <memory>
#include <string>

namespace Orvex {

class OrvexClient;

// The platform-dependent defaults of client creation: where the retained-metrics file lives
// and who observes the application's life cycle. The application supplies its own once it
// has one; tests inject a temporary folder.
class PlatformProvider {
public:
    virtual ~PlatformProvider() = default;

    // The retained-metrics file for a project and role. Nothing is created on disk.
    virtual std::string defaultRetainedPath(const std::string& project, const std::string& role) const;

    // The observer of an enabled client (held weakly), or null when the platform has none.
    virtual std::unique_ptr<LifecycleObserver> makeLifecycleObserver(std::weak_ptr<OrvexClient> client) const;

    // The standard provider: the file "orvex-retained-<project>-<role>.json" in a folder named
    // after the program inside $XDG_DATA_HOME (or ~/.local/share); no observer.
    static std::shared_ptr<const PlatformProvider> standard();
};

}  // namespace Orvex
