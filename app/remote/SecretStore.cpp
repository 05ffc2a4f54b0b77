#include "app/remote/SecretStore.h"

#include "config/JsonCoding.h"
#include "platform/Files.h"
#include "platform/Folders.h"

// GLib names a structure member "signals", which Qt's keyword macro would rewrite when a unity
// batch has read Qt headers first.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;

namespace {

const SecretSchema& schema() {
    static const SecretSchema value = [] {
        SecretSchema made{};
        made.name = "app.ravelmint.Ravelmint";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return value;
}

// The Secret Service of the session bus for one operation; `service` is null when no keyring
// can be reached. The shared session connection is kept from ending the application when the
// bus goes away (its default), and both it and the service are let go afterwards.
class Keyring {
public:
    Keyring() {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus_) return;
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    }
    ~Keyring() {
        if (service) g_object_unref(service);
        secret_service_disconnect();
        if (bus_) g_object_unref(bus_);
    }
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

    SecretService* service = nullptr;

private:
    GDBusConnection* bus_ = nullptr;
};

// The schema's attributes naming `name` (the table borrows the text).
struct Attributes {
    explicit Attributes(const std::string& name) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char*>("name"), const_cast<char*>(name.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* table;
};

// What the keyring holds under `name`: the value, none (it answered without one) or no answer.
struct KeyringRead {
    bool answered = false;
    std::optional<std::string> value;
};

KeyringRead readKeyring(const std::string& name) {
    Keyring keyring;
    if (!keyring.service) return {};
    Attributes attributes(name);
    GError* error = nullptr;
    SecretValue* found = secret_service_lookup_sync(keyring.service, &schema(), attributes.table, nullptr, &error);
    if (error) {
        g_error_free(error);
        return {};
    }
    KeyringRead read{true, std::nullopt};
    if (found) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(found, &length);
        read.value = std::string(bytes, length);
        secret_value_unref(found);
    }
    return read;
}

bool writeKeyring(const std::string& name, const std::string& value) {
    Keyring keyring;
    if (!keyring.service) return false;
    Attributes attributes(name);
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    const std::string label = "Ravelmint: " + name;
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(keyring.service, &schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), secret, nullptr, &error);
    secret_value_unref(secret);
    if (error) g_error_free(error);
    return stored;
}

void clearKeyring(const std::string& name) {
    Keyring keyring;
    if (!keyring.service) return;
    Attributes attributes(name);
    GError* error = nullptr;
    secret_service_clear_sync(keyring.service, &schema(), attributes.table, nullptr, &error);
    if (error) g_error_free(error);
}

// Makes `file` exist with mode 0600 (never through a link), so the atomic rewrite, which keeps
// the target's permission bits, keeps it closed to others.
void closeToOthers(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        const int error = errno;
        throw Files::Failure(Files::Failure::Case::permission, error, "cannot open " + file.string() + ": " + std::strerror(error));
    }
    const int changed = ::fchmod(descriptor, 0600);
    const int error = errno;
    ::close(descriptor);
    if (changed != 0)
        throw Files::Failure(Files::Failure::Case::permission, error, "cannot restrict " + file.string() + ": " + std::strerror(error));
}

}  // namespace

SecretStore::SecretStore(fs::path fallbackFile) : file_(std::move(fallbackFile)) {}

fs::path SecretStore::standardFile() { return Folders::configuration() / "Ravelmint" / "secrets.json"; }

std::optional<std::string> SecretStore::read(const std::string& name) {
    KeyringRead kept = readKeyring(name);
    if (kept.value) return kept.value;
    return readFile(name);
}

SecretStore::Place SecretStore::write(const std::string& name, const std::string& value) {
    if (writeKeyring(name, value)) {
        try {
            if (readFile(name)) writeFile(name, std::nullopt);
        } catch (const std::exception&) {
            // The keyring holds it; a copy the file keeps is still only the user's.
        }
        return Place::keyring;
    }
    try {
        writeFile(name, value);
    } catch (const std::exception& failure) {
        throw Failure(std::string("no keyring answered and the secrets file could not be written: ") + failure.what());
    }
    return Place::file;
}

void SecretStore::remove(const std::string& name) {
    clearKeyring(name);
    try {
        if (readFile(name)) writeFile(name, std::nullopt);
    } catch (const std::exception&) {
        // Nothing more can be done; the file stays the user's alone.
    }
}

std::optional<std::string> SecretStore::readFile(const std::string& name) const {
    std::error_code missing;
    if (!fs::exists(file_, missing)) return std::nullopt;
    try {
        const Json stored = JsonCoding::parse(Files::readAll(file_));
        if (!stored.is_object()) return std::nullopt;
        const auto found = stored.find(name);
        if (found == stored.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SecretStore::writeFile(const std::string& name, const std::optional<std::string>& value) const {
    fs::create_directories(file_.parent_path().parent_path());
    Folders::privateFolder(file_.parent_path());
    Json stored = Json::object();
    try {
        const Json present = JsonCoding::parse(Files::readAll(file_));
        if (present.is_object()) stored = present;
    } catch (const std::exception&) {
        // Missing or unreadable: start afresh.
    }
    if (value)
        stored[name] = *value;
    else
        stored.erase(name);
    closeToOthers(file_);
    Files::writeAtomically(file_, JsonCoding::write(stored));
}
