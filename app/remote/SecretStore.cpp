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
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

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

// What the keyring answered, before the fallback file has its say.
enum class Keyring { open, noService, locked, noAnswer };

Keyring classify(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return Keyring::noAnswer;
    if (error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_SERVICE_INVALID))
        return Keyring::noService;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return Keyring::locked;
    return Keyring::noAnswer;
}

// The schema's attributes naming `name`; none: every secret of the schema.
struct Attributes {
    explicit Attributes(std::optional<std::string> name) : name_(std::move(name)), table(g_hash_table_new(g_str_hash, g_str_equal)) {
        if (name_) g_hash_table_insert(table, const_cast<char*>("name"), name_->data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

private:
    std::optional<std::string> name_;  // the text the table points at

public:
    GHashTable* table;
};

}  // namespace

// One operation's hold on the keyring: the session bus and a Secret Service of its own, and a
// cancellable that fires at the time limit or on `SecretStore::cancel`. The shared session
// connection is kept from ending the application when the bus goes away (its default).
// Everything the operation makes is let go before it returns: it runs with a main context of
// its own, which then dispatches what GLib still queued there (signal deliveries and the
// proxies' unsubscriptions, each holding the connection). So no stale connection outlives
// the operation, and the next one always reaches the session bus that is there now.
class SecretCall {
public:
    SecretCall(SecretStore& store, double seconds)
        : store_(store), cancellable_(g_cancellable_new()), context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
        {
            std::lock_guard guard(store_.callsLock_);
            store_.calls_.insert(cancellable_);
        }
        limit(seconds);
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable_, &error);
        if (!bus_) {
            state = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? Keyring::noAnswer : Keyring::noService;
            g_clear_error(&error);
            return;
        }
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, cancellable_, &error);
        if (!service) state = error ? classify(error) : Keyring::noService;
        g_clear_error(&error);
    }
    ~SecretCall() {
        watchdog_.request_stop();
        watchdog_.join();
        {
            std::lock_guard guard(store_.callsLock_);
            store_.calls_.erase(cancellable_);
        }
        if (service) g_object_unref(service);
        if (bus_) g_object_unref(bus_);
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
        g_object_unref(cancellable_);
    }
    SecretCall(const SecretCall&) = delete;
    SecretCall& operator=(const SecretCall&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

    // From now on the operation may take `seconds` more.
    void limit(double seconds) {
        if (watchdog_.joinable()) {
            watchdog_.request_stop();
            watchdog_.join();
        }
        watchdog_ = std::jthread([cancellable = cancellable_, seconds](std::stop_token stop) {
            std::mutex lock;
            std::condition_variable_any expired;
            std::unique_lock guard(lock);
            expired.wait_for(guard, stop, std::chrono::duration<double>(seconds), [] { return false; });
            if (!stop.stop_requested()) g_cancellable_cancel(cancellable);
        });
    }

    // The secrets of `name` (every one of the schema when none), in every collection.
    struct Found {
        Keyring state = Keyring::open;
        std::optional<std::string> value;  // of an unlocked one, when loaded
        std::vector<SecretItem*> locked;   // borrowed from `items`
        GList* items = nullptr;
        Found() = default;
        Found(const Found&) = delete;
        Found& operator=(const Found&) = delete;
        ~Found() { g_list_free_full(items, g_object_unref); }
        // What the search says: a secret found only locked is locked.
        Keyring verdict() const { return state == Keyring::open && !locked.empty() ? Keyring::locked : state; }
    };
    void find(const std::optional<std::string>& name, bool loadSecrets, Found& found) const {
        const Attributes attributes(name);
        GError* error = nullptr;
        const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
        found.items = secret_service_search_sync(service, &schema(), attributes.table, flags, cancellable_, &error);
        if (error) {
            found.state = classify(error);
            g_error_free(error);
            return;
        }
        for (GList* each = found.items; each; each = each->next) {
            auto* item = static_cast<SecretItem*>(each->data);
            if (secret_item_get_locked(item)) {
                found.locked.push_back(item);
            } else if (loadSecrets && !found.value) {
                if (SecretValue* secret = secret_item_get_secret(item)) {
                    gsize length = 0;
                    const gchar* bytes = secret_value_get(secret, &length);
                    found.value = std::string(bytes, length);
                    secret_value_unref(secret);
                }
            }
        }
    }

    // The keyring's verdict on `name`, with what `find` found (nothing without a service).
    Keyring search(const std::optional<std::string>& name, bool loadSecrets, Found& found) const {
        if (!service) return state;
        find(name, loadSecrets, found);
        return found.verdict();
    }

    // The collection new secrets go to, or null (then `state` may say why).
    SecretCollection* defaultCollection(Keyring& state) const {
        GError* error = nullptr;
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable_, &error);
        if (error) {
            state = classify(error);
            g_error_free(error);
        }
        return collection;
    }

    SecretService* service = nullptr;
    Keyring state = Keyring::open;  // when there is no `service`

private:
    SecretStore& store_;
    GCancellable* cancellable_;
    GMainContext* context_;
    GDBusConnection* bus_ = nullptr;
    std::jthread watchdog_;
};

namespace {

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

SecretStore::SecretStore(fs::path fallbackFile) : SecretStore(std::move(fallbackFile), Limits{}) {}

SecretStore::SecretStore(fs::path fallbackFile, Limits limits) : file_(std::move(fallbackFile)), limits_(limits) {}

fs::path SecretStore::standardFile() { return Folders::configuration() / "Ravelmint" / "secrets.json"; }

namespace {

SecretStore::Answer answerOf(Keyring state) {
    return state == Keyring::locked ? SecretStore::Answer::locked : SecretStore::Answer::noAnswer;
}

}  // namespace

SecretStore::Read SecretStore::read(const std::string& name) {
    SecretCall call(*this, limits_.seconds);
    SecretCall::Found found;
    const Keyring state = call.search(name, true, found);
    if (found.value) return {Answer::keyring, found.value};
    if (state != Keyring::open && state != Keyring::noService) return {answerOf(state), std::nullopt};
    // The keyring holds no copy, or there is no keyring.
    if (std::optional<std::string> kept = readFile(name)) return {Answer::file, std::move(kept)};
    return {Answer::absent, std::nullopt};
}

SecretStore::Answer SecretStore::write(const std::string& name, const std::string& value) {
    SecretCall call(*this, limits_.seconds);
    SecretCall::Found found;
    Keyring state = call.search(name, false, found);
    if (call.service) {
        if (state == Keyring::open) {
            // Storing into a locked collection would ask for its password and wait.
            SecretCollection* collection = call.defaultCollection(state);
            if (collection) {
                if (secret_collection_get_locked(collection)) state = Keyring::locked;
                g_object_unref(collection);
            } else if (state == Keyring::open) {
                // Without a default collection the keyring asks the user to make one.
                call.limit(limits_.unlockSeconds);
            }
        }
        if (state == Keyring::open) {
            const Attributes attributes(name);
            SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
            const std::string label = "Ravelmint: " + name;
            GError* error = nullptr;
            secret_service_store_sync(call.service, &schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                                      call.cancellable(), &error);
            secret_value_unref(secret);
            if (error) {
                state = classify(error);
                g_error_free(error);
            }
        }
        if (state == Keyring::open) {
            dropFileCopy(name);
            return Answer::keyring;
        }
    }
    if (state != Keyring::noService) return answerOf(state);
    try {
        writeFile(name, value);
    } catch (const std::exception& failure) {
        throw Failure(std::string("no keyring answered and the secrets file could not be written: ") + failure.what());
    }
    return Answer::file;
}

SecretStore::Answer SecretStore::remove(const std::string& name) {
    SecretCall call(*this, limits_.seconds);
    SecretCall::Found found;
    Keyring state = call.search(name, false, found);
    if (call.service) {
        if (state == Keyring::open && found.items) {
            const Attributes attributes(name);
            GError* error = nullptr;
            secret_service_clear_sync(call.service, &schema(), attributes.table, call.cancellable(), &error);
            if (error) {
                state = classify(error);
                g_error_free(error);
            }
        }
    }
    if (state != Keyring::open && state != Keyring::noService) return answerOf(state);
    dropFileCopy(name);
    return Answer::absent;
}

bool SecretStore::unlock() {
    SecretCall call(*this, limits_.unlockSeconds);
    if (!call.service) return call.state == Keyring::noService;
    // The collections that hold these secrets, and the one new secrets go to.
    const auto lockedOnes = [&](SecretCall::Found& found, Keyring& state) {
        GList* objects = nullptr;
        call.find(std::nullopt, false, found);
        state = found.state;
        for (SecretItem* item : found.locked) objects = g_list_append(objects, g_object_ref(item));
        if (state != Keyring::open) return objects;
        if (SecretCollection* collection = call.defaultCollection(state)) {
            if (secret_collection_get_locked(collection))
                objects = g_list_append(objects, collection);
            else
                g_object_unref(collection);
        }
        return objects;
    };
    Keyring state = Keyring::open;
    SecretCall::Found found;
    GList* objects = lockedOnes(found, state);
    if (!objects) return state == Keyring::open || state == Keyring::noService;
    GError* error = nullptr;
    secret_service_unlock_sync(call.service, objects, call.cancellable(), nullptr, &error);
    g_list_free_full(objects, g_object_unref);
    g_clear_error(&error);
    // Whatever the prompt's answer, the keyring's own state decides.
    SecretCall::Found again;
    GList* still = lockedOnes(again, state);
    const bool open = !still && state == Keyring::open;
    g_list_free_full(still, g_object_unref);
    return open;
}

void SecretStore::cancel() {
    std::lock_guard guard(callsLock_);
    for (void* each : calls_) g_cancellable_cancel(static_cast<GCancellable*>(each));
}

void SecretStore::dropFileCopy(const std::string& name) const {
    try {
        if (readFile(name)) writeFile(name, std::nullopt);
    } catch (const std::exception&) {
        // Nothing more can be done; a copy the file keeps is still only the user's.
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
