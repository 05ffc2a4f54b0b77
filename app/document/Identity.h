#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

// Who the application is: its id (the name of its settings file and of its folders), its
// version, and the deployment values installed beside the program.
namespace Identity {

// The application id.
inline constexpr const char* applicationId = "app.ravelmint.Ravelmint";

// The version of this build (the project version, e.g. "0.1.0").
std::string version();

// The deployment file installed with the program: <prefix>/share/ravelmint/deployment.json,
// where <prefix> is the folder above the program's own folder.
std::filesystem::path deploymentFile();

}  // namespace Identity

// The deployment values of an installation: the text members of the deployment file's JSON
// object (the telemetry project key and privacy salt, "OrvexProjectKey" and
// "OrvexPrivacySalt", and the update feed's address, "UpdateFeedURL"). They are deployment
// data, never compiled in.
class Deployment {
public:
    // No values at all: what a missing or unreadable file gives.
    Deployment() = default;
    explicit Deployment(std::map<std::string, std::string> values) : values_(std::move(values)) {}

    // The file at `path`; empty when it is missing, unreadable or not a JSON object. Members
    // that are not text are left out.
    static Deployment load(const std::filesystem::path& path);

    // The installed file (`Identity::deploymentFile()`), read once per process.
    static const Deployment& installed();

    // The text under `key`, absent when missing.
    std::optional<std::string> string(const std::string& key) const;

private:
    std::map<std::string, std::string> values_;
};
