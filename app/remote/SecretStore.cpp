#include "app/remote/SecretStore.h"

#include "app/document/SettingsJson.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/GuardedFile.h"

// GLib names a structure member "signals", which Qt's keyword macro would rewrite when a unity
// batch has read Qt headers first.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QCoreApplication>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

    // The object paths of the collections that hold these secrets and are locked, and of the
    // one new secrets go to when it is; `state` says whether the keyring answered.
    std::vector<std::string> lockedPaths(Keyring& state) const {
        std::vector<std::string> paths;
        Found found;
        find(std::nullopt, false, found);
        state = found.state;
        for (SecretItem* item : found.locked) paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
        if (state != Keyring::open) return paths;
        if (SecretCollection* collection = defaultCollection(state)) {
            if (secret_collection_get_locked(collection)) paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)));
            g_object_unref(collection);
        }
        return paths;
    }

    // Asks the keyring to unlock the objects at `paths` and waits for the user's answer to its
    // password prompt, until the time limit or `SecretStore::cancel`. The prompt is never
    // dismissed: dismissing one under way aborts some keyring daemons (gnome-keyring 42), and
    // with them every program of the session. Waiting ends by letting go instead: the request
    // goes over a connection of its own, closed when the wait ends; the keyring leaves the
    // prompt on screen and answerable, and an answer given later reaches the keyring all the
    // same. So it does not go through libsecret, which dismisses a prompt whose call is
    // cancelled.
    void prompt(const std::vector<std::string>& paths) const {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable_, &error);
        GDBusConnection* own = address ? g_dbus_connection_new_for_address_sync(
                                             address,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, cancellable_, &error)
                                       : nullptr;
        g_free(address);
        g_clear_error(&error);
        if (!own) return;
        GVariantBuilder objects;
        g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
        for (const std::string& path : paths) g_variant_builder_add(&objects, "o", path.c_str());
        GVariant* asked = g_dbus_connection_call_sync(own, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                      "org.freedesktop.Secret.Service", "Unlock", g_variant_new("(ao)", &objects),
                                                      G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &error);
        g_clear_error(&error);
        const gchar* prompt = nullptr;
        if (asked) g_variant_get(asked, "(@ao&o)", nullptr, &prompt);
        // "/": unlocked without a prompt.
        if (prompt && std::strcmp(prompt, "/") != 0) {
            bool completed = false;
            const guint subscription = g_dbus_connection_signal_subscribe(
                own, nullptr, "org.freedesktop.Secret.Prompt", "Completed", prompt, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer done) {
                    *static_cast<bool*>(done) = true;
                },
                &completed, nullptr);
            GVariant* shown = g_dbus_connection_call_sync(own, "org.freedesktop.secrets", prompt, "org.freedesktop.Secret.Prompt",
                                                          "Prompt", g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                                          cancellable_, &error);
            g_clear_error(&error);
            if (shown) {
                g_variant_unref(shown);
                // The time limit and `cancel` wake the wait through the cancellable.
                GSource* woken = g_cancellable_source_new(cancellable_);
                g_source_set_callback(woken, G_SOURCE_FUNC(+[](GCancellable*, gpointer) { return G_SOURCE_REMOVE; }), nullptr, nullptr);
                g_source_attach(woken, context_);
                while (!completed && !g_cancellable_is_cancelled(cancellable_)) g_main_context_iteration(context_, TRUE);
                g_source_destroy(woken);
                g_source_unref(woken);
            }
            g_dbus_connection_signal_unsubscribe(own, subscription);
        }
        if (asked) g_variant_unref(asked);
        g_dbus_connection_close_sync(own, nullptr, nullptr);
        g_object_unref(own);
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

// Gives `file`, where it is there, mode 0600 (never through a link), so the atomic rewrite,
// which keeps the target's permission bits, keeps it closed to others. A file that is not there
// is left to the write, which makes it with that mode (never empty, as a file made first and
// written after would be for a moment).
void closeToOthers(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT) return;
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

SecretStore::Failure::Failure(Case c, fs::path path_, int errorNumber_, const std::string& message)
    : std::runtime_error(message), failureCase(c), path(std::move(path_)), errorNumber(errorNumber_) {}

namespace {

SecretStore::Answer answerOf(Keyring state) {
    return state == Keyring::locked ? SecretStore::Answer::locked : SecretStore::Answer::noAnswer;
}

}  // namespace

namespace {

// The file's list of the names the keyring keeps (texts only: never a secret).
const QString keyringList = QStringLiteral("inKeyring");

// What the fallback file holds: its members, or why it cannot be read.
struct Stored {
    QVariantMap values;
    std::optional<SettingsFile::Reason> unreadable;
};

// The fallback file as read and written: guarded as the settings file is.
GuardedFile guarded(const fs::path& file) { return GuardedFile(file, std::uint64_t(SettingsFile::maxBytes)); }

// Read as a settings file is: never waiting on what is there, a JSON error placed by its line
// and column, every member kept as it was written; one found empty is looked at again a moment
// later, since another program may be writing it in place. What was read becomes `file`'s
// file known.
Stored storedFile(GuardedFile& file) {
    SettingsFile::Contents contents = SettingsFile::read(file);
    switch (contents.kind) {
    case SettingsFile::Contents::Kind::missing: return {};
    case SettingsFile::Contents::Kind::values: return {std::move(contents.values), std::nullopt};
    case SettingsFile::Contents::Kind::unreadable: break;
    }
    // A file that stayed empty holds no secret: an older version made the file first (for its
    // mode) and wrote it after, and a write cut short in between left it so. Nor does a path
    // where a folder on its way is none.
    if (const std::string* bytes = file.knownBytes(); bytes && bytes->empty()) return {};
    struct stat info {};
    if (::stat(file.path().c_str(), &info) != 0 && errno == ENOTDIR) return {};
    return {{}, std::move(contents.reason)};
}

Stored storedFile(const fs::path& path) {
    GuardedFile file = guarded(path);
    return storedFile(file);
}

std::optional<std::string> copyOf(const Stored& stored, const std::string& name) {
    const QVariant found = stored.values.value(QString::fromStdString(name));
    if (found.typeId() != QMetaType::QString) return std::nullopt;
    return found.toString().toStdString();
}

bool notedInKeyring(const Stored& stored, const std::string& name) {
    const QVariant list = stored.values.value(keyringList);
    if (list.typeId() != QMetaType::QVariantList) return false;
    const QString wanted = QString::fromStdString(name);
    const QVariantList names = list.toList();
    return std::any_of(names.begin(), names.end(), [&](const QVariant& each) { return each.typeId() == QMetaType::QString && each.toString() == wanted; });
}

SecretStore::Failure unreadableFailure(const fs::path& file, const SettingsFile::Reason& why) {
    SecretStore::Failure failure(SecretStore::Failure::Case::unreadable, file, 0,
                                 "the secrets file " + file.string() + " could not be read (" + why.said(true).toStdString() + ")");
    failure.reason = why;
    return failure;
}

}  // namespace

QString SecretStore::unreadableText(const fs::path& file, const SettingsFile::Reason& why, bool english) {
    const char* text = QT_TRANSLATE_NOOP("SecretStore",
                                         "The secrets file %1 could not be read (%2). It is left as it is and nothing is "
                                         "written to it, so the link and the account key it holds are kept: mend it, then "
                                         "choose Try Again (or remove it to start with a new link and type the account key "
                                         "again).");
    const QString said = english ? QString::fromUtf8(text) : QCoreApplication::translate("SecretStore", text);
    return said.arg(QFile::decodeName(QByteArray::fromStdString(file.string())), why.said(english));
}

void SecretStore::checkReadable() const {
    if (Stored stored = storedFile(file_); stored.unreadable) throw unreadableFailure(file_, *stored.unreadable);
}

SecretStore::Read SecretStore::read(const std::string& name) {
    // A file that cannot be read may hold the secret: neither it nor a keyring's older copy is used.
    const Stored stored = storedFile(file_);
    if (stored.unreadable) return {Answer::unreadable, std::nullopt, {}, stored.unreadable};
    // A copy in the file is the one: the file keeps only what no keyring took since. Where
    // others could read it (or put one there) it is not used, and nothing else is either.
    if (std::optional<std::string> kept = copyOf(stored, name)) {
        std::vector<fs::path> open = openToOthers();
        if (!open.empty()) return {Answer::notPrivate, std::nullopt, std::move(open), std::nullopt};
        return {Answer::file, std::move(kept), {}, std::nullopt};
    }
    SecretCall call(*this, limits_.seconds);
    SecretCall::Found found;
    const Keyring state = call.search(name, true, found);
    if (found.value) return {Answer::keyring, found.value, {}, std::nullopt};
    // Without a Secret Service, a secret the keyring took is out of reach, not absent.
    if (state == Keyring::noService)
        return {notedInKeyring(stored, name) ? Answer::noKeyring : Answer::absent, std::nullopt, {}, std::nullopt};
    if (state != Keyring::open) return {answerOf(state), std::nullopt, {}, std::nullopt};
    return {Answer::absent, std::nullopt, {}, std::nullopt};
}

SecretStore::Answer SecretStore::write(const std::string& name, const std::string& value) {
    checkReadable();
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
            changeFile(name, true);
            return Answer::keyring;
        }
    }
    if (state != Keyring::noService) return answerOf(state);
    writeFile(name, value, false);
    return Answer::file;
}

SecretStore::Answer SecretStore::remove(const std::string& name) {
    checkReadable();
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
    changeFile(name, false);
    return Answer::absent;
}

std::optional<bool> SecretStore::locked(std::optional<double> seconds) {
    SecretCall call(*this, seconds.value_or(limits_.seconds));
    if (!call.service) return call.state == Keyring::noService ? std::optional(false) : std::nullopt;
    Keyring state = Keyring::open;
    const bool any = !call.lockedPaths(state).empty();
    if (state == Keyring::locked) return true;
    if (state == Keyring::noService) return false;
    if (state != Keyring::open) return std::nullopt;
    return any;
}

bool SecretStore::unlock() {
    SecretCall call(*this, limits_.unlockSeconds);
    if (!call.service) return call.state == Keyring::noService;
    Keyring state = Keyring::open;
    if (const std::vector<std::string> paths = call.lockedPaths(state); !paths.empty())
        call.prompt(paths);
    else
        return state == Keyring::open || state == Keyring::noService;
    // Whatever the prompt's answer (or none yet), the keyring's own state decides.
    const bool open = call.lockedPaths(state).empty() && state == Keyring::open;
    return open;
}

void SecretStore::cancel() {
    std::lock_guard guard(callsLock_);
    for (void* each : calls_) g_cancellable_cancel(static_cast<GCancellable*>(each));
}

namespace {

// What holds the secrets of `file`: its folder, and where `file` is a link (as dotfile managers
// make them), the file it names and that file's folder, each named as the link gives it. A
// folder that is a link is named by the folder it names too, which `chmod` and every check
// follow alike.
std::vector<fs::path> holders(const fs::path& file) {
    const auto followed = [](const fs::path& path) {
        try {
            return Files::linkTarget(path);
        } catch (const Files::Failure&) {
            return path;  // a link that cannot be followed holds nothing that is read
        }
    };
    std::vector<fs::path> paths{followed(file.parent_path())};
    const fs::path named = followed(file);
    if (named != file) paths.push_back(named.parent_path());
    paths.push_back(named);
    return paths;
}

}  // namespace

std::vector<fs::path> SecretStore::openToOthers() const {
    std::vector<fs::path> open;
    for (const fs::path& path : holders(file_)) {
        // Judged by what is there once links are followed: the rule for every private folder.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) continue;
        if (!Folders::closedToOthers(info) && std::find(open.begin(), open.end(), path) == open.end()) open.push_back(path);
    }
    return open;
}

void SecretStore::changeFile(const std::string& name, bool inKeyring) const {
    const Stored stored = storedFile(file_);
    if (stored.unreadable) throw unreadableFailure(file_, *stored.unreadable);
    const bool copy = copyOf(stored, name).has_value();
    if (!copy && notedInKeyring(stored, name) == inKeyring) return;
    try {
        writeFile(name, std::nullopt, inKeyring);
    } catch (const Failure&) {
        // A copy left behind is still the one read; a note left as it was misleads no one
        // here (a session without a keyring could not write the file either).
        if (copy) throw;
    }
}

void SecretStore::writeFile(const std::string& name, const std::optional<std::string>& value, bool inKeyring) const {
    const std::vector<fs::path> paths = holders(file_);
    // The folders: the file's, and that of the file a link names, which is where it is written.
    for (auto folder = paths.begin(); folder + 1 != paths.end(); ++folder) {
        try {
            // The folder a link leads into is its maker's (dotfiles, perhaps on a disk not
            // mounted now): it is never made here, so the secret is not kept where that maker
            // will never look.
            if (folder != paths.begin()) {
                if (struct stat info {}; ::stat(folder->c_str(), &info) != 0) Files::fail(errno, "opening", *folder);
            } else {
                fs::create_directories(folder->parent_path());
            }
            Folders::privateFolder(*folder);
        } catch (const Files::Failure& failure) {
            // A folder that is there was refused for being open to others (or not a folder of
            // this user's at all); otherwise it could not be made.
            struct stat info {};
            if (::lstat(folder->c_str(), &info) == 0) {
                Failure refused(Failure::Case::folderNotPrivate, *folder, 0, std::string("the secrets file is not written: ") + failure.what());
                refused.closable = S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
                throw refused;
            }
            throw Failure(Failure::Case::notWritten, *folder, failure.errorNumber,
                          std::string("the secrets file is not written: ") + failure.what());
        } catch (const fs::filesystem_error& failure) {
            throw Failure(Failure::Case::notWritten, *folder, failure.code().value(),
                          std::string("the secrets file is not written: ") + failure.what());
        }
    }
    // Written only over the file just read, with the bytes it held: when another program saved
    // it in between (up to the last moment), it is read again and the change made there.
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        GuardedFile file = guarded(file_);
        Stored stored = storedFile(file);
        // Never written over while it cannot be read: whatever it holds would be gone.
        if (stored.unreadable) throw unreadableFailure(file_, *stored.unreadable);
        QVariantMap& values = stored.values;
        const QString key = QString::fromStdString(name);
        if (value)
            values.insert(key, QString::fromStdString(*value));
        else
            values.remove(key);
        QVariantList names;
        for (const QVariant& each : values.value(keyringList).toList())
            if (each.typeId() == QMetaType::QString && each.toString() != key) names.push_back(each);
        if (inKeyring) names.push_back(key);
        if (names.empty())
            values.remove(keyringList);
        else
            values.insert(keyringList, names);
        const QByteArray bytes = SettingsJson::written(values, SettingsJson::Form::compact);
        try {
            closeToOthers(paths.back());
            file.write(std::string_view(bytes.constData(), std::size_t(bytes.size())), 0600);
            return;
        } catch (const Files::Failure& failure) {
            if (failure.changedMeanwhile() && attempt < attempts) continue;
            throw Failure(Failure::Case::notWritten, file_, failure.errorNumber, std::string("the secrets file is not written: ") + failure.what());
        }
    }
}
