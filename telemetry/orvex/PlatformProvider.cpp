/*
 * Supplies the default location of the retained-metrics file, a life-cycle observer that is null
 * here, and one shared provider for the process.
 */
#include "orvex/PlatformProvider.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace Orvex {

std::string PlatformProvider::defaultRetainedPath(const std::string& project, const std::string& role) const {
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored and HOME is tried next, so the file does not depend on
    // the working directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        // No home at all: a per-process folder under the temporary directory still works.
        base = std::filesystem::temp_directory_path();
    }
    std::string program = program_invocation_short_name ? program_invocation_short_name : "";
    if (program.empty()) program = "orvex";
    return (base / program / ("orvex-retained-" + project + "-" + role + ".json")).string();
}

std::unique_ptr<LifecycleObserver> PlatformProvider::makeLifecycleObserver(std::weak_ptr<OrvexClient>) const {
    return nullptr;
}

std::shared_ptr<const PlatformProvider> PlatformProvider::standard() {
    // The pointer is allocated once and never freed, so the provider stays usable while other
    // static objects are destroyed at exit.
    static const auto* provider = new std::shared_ptr<const PlatformProvider>(std::make_shared<PlatformProvider>());
    return *provider;
}

}  // namespace Orvex
