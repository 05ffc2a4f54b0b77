#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// The application's secrets (the phone link's token, the account key of the web service), by
// name. They live in the desktop's Secret Service (the login keyring, through libsecret) under
// the schema "app.ravelmint.Ravelmint"; where no keyring answers (no session bus, no service
// on it, a refusal), in a fallback file that only the user can read: a JSON object of names and
// texts, mode 0600, in a folder of mode 0700 made when missing. Never in the settings file and
// never in a log.
//
// Each operation opens the session bus afresh and lets go of it afterwards, so a bus or keyring
// that comes or goes between operations is seen. A keyring whose collection is locked may ask
// the user to unlock it; the call waits for that answer. Main thread.
class SecretStore {
public:
    // The secret could be kept neither in the keyring nor in the fallback file; the message
    // names the file's failure, never the secret.
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Where a secret was found or put.
    enum class Place { keyring, file };

    explicit SecretStore(std::filesystem::path fallbackFile);

    // The user's fallback file: "Ravelmint/secrets.json" in $XDG_CONFIG_HOME.
    static std::filesystem::path standardFile();

    // The secret `name`: the keyring's, else the fallback file's; none when neither holds it
    // (a fallback file that cannot be read or parsed holds nothing).
    std::optional<std::string> read(const std::string& name);
    // Keeps `value` under `name` in the keyring and then takes any copy out of the fallback
    // file; without a keyring, in the fallback file. Throws `Failure` when neither keeps it.
    Place write(const std::string& name, const std::string& value);
    // Removes `name` from both; missing entries are fine. Failures are ignored.
    void remove(const std::string& name);

    const std::filesystem::path& fallbackFile() const { return file_; }

private:
    std::optional<std::string> readFile(const std::string& name) const;
    void writeFile(const std::string& name, const std::optional<std::string>& value) const;

    std::filesystem::path file_;
};
