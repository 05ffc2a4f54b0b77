// The secrets file: where no keyring runs, the fallback home of the remote's link token and
// account key. Each input is the file as found (an older version's, edited by hand, damaged);
// the remote control reads its secrets from it as it does at start (a new token made and kept
// when the file holds none it can use), then a key is typed and removed again. Whatever the
// file held, no token or key used has a control character (they go into request headers as
// they are), the token read back after every change is the one in use, and after each write
// the file has mode 600 in a folder of mode 700. Found readable by others, as a hand-made file
// may be, a secret in it is not used and the file is left exactly as it is; found unreadable,
// nothing of it is used, no change is made, and it is left exactly as it is.

#include "FuzzSupport.h"
#include "app/remote/RemoteSecrets.h"
#include "app/remote/SecretStore.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// No Secret Service: the session bus the environment names is a socket nobody listens on.
void withoutKeyring() {
    static const bool set = [] {
        const std::string address = "unix:path=" + (FuzzSupport::scratch().path() / "no-bus").string();
        return ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1) == 0;
    }();
    (void)set;
}

unsigned mode(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The file's bytes; none when it is missing.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Checked here byte by byte, apart from the rule the code under test uses.
bool withoutControlCharacter(const std::string& value) {
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

void requirePrivate(const fs::path& file) {
    FuzzSupport::require(mode(file) == 0600, "the secrets file has mode 600 after a write");
    FuzzSupport::require(mode(file.parent_path()) == 0700, "the secrets file's folder has mode 700 after a write");
}

// After an operation that may have written the file: private when it changed.
void privateIfWritten(const fs::path& file, const std::string& before) {
    if (contents(file) != before) requirePrivate(file);
}

// The input as the secrets file, with `permissions`, in a private folder of its own.
fs::path placed(const std::uint8_t* data, std::size_t size, fs::perms permissions) {
    const fs::path folder = FuzzSupport::scratch().path() / "Ravelmint";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path file = FuzzSupport::scratch().write("Ravelmint/secrets.json", FuzzSupport::text(data, size));
    fs::permissions(file, permissions, fs::perm_options::replace);
    return file;
}

RemoteSecrets readAtStart(SecretStore& store) {
    return RemoteSecrets::read(store, std::nullopt, [] { return std::string("made-token"); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    withoutKeyring();
    {
        // As found, readable by others too.
        const fs::path file = placed(data, size, fs::perms(0644));
        SecretStore store(file);
        const std::string before = contents(file);
        const RemoteSecrets secrets = readAtStart(store);
        if (secrets.answer == SecretStore::Answer::unreadable) {
            FuzzSupport::require(contents(file) == before && mode(file) == 0644, "a file that cannot be read is left as it is");
            FuzzSupport::require(secrets.unreadable.has_value(), "why it cannot be read is said");
        } else if (secrets.answer == SecretStore::Answer::notPrivate) {
            FuzzSupport::require(contents(file) == before && mode(file) == 0644, "a file others can open is left as it is");
            FuzzSupport::require(!secrets.openToOthers.empty(), "what others can open is named");
        } else {
            FuzzSupport::require(RemoteSecrets::answered(secrets.answer) || secrets.answer == SecretStore::Answer::noKeyring,
                                 "without a keyring the only other non-answers are noKeyring and unreadable");
            privateIfWritten(file, before);
        }
    }

    const fs::path file = placed(data, size, fs::perms(0600));
    SecretStore store(file);
    const std::string before = contents(file);
    const RemoteSecrets secrets = readAtStart(store);
    privateIfWritten(file, before);
    if (secrets.answer == SecretStore::Answer::unreadable) {
        // Nothing is written over it, not even a typed key.
        bool refused = false;
        try {
            store.write(RemoteSecrets::keyName, "typed key");
        } catch (const SecretStore::Failure& failure) {
            refused = failure.failureCase == SecretStore::Failure::Case::unreadable && failure.reason.has_value();
        }
        FuzzSupport::require(refused, "a key typed while the file cannot be read is refused as such");
        FuzzSupport::require(contents(file) == before && mode(file) == 0600, "a file that cannot be read is never written over");
        return 0;
    }
    if (!RemoteSecrets::answered(secrets.answer)) {
        // The file says the keyring keeps a secret, and no keyring runs: no token is made in
        // its place.
        FuzzSupport::require(secrets.answer == SecretStore::Answer::noKeyring, "without a keyring the only non-answer is noKeyring");
        if (secrets.stoppedAt == RemoteSecrets::Secret::link)
            FuzzSupport::require(contents(file) == before, "nothing is written for a token out of reach");
        return 0;
    }
    FuzzSupport::require(!secrets.notKept, "a private folder takes the token");
    FuzzSupport::require(!secrets.token.empty(), "a token is in use");
    FuzzSupport::require(withoutControlCharacter(secrets.token), "no control character in the token used");
    FuzzSupport::require(withoutControlCharacter(secrets.credential), "no control character in the key used");
    const auto tokenStays = [&] {
        FuzzSupport::require(RemoteSecrets::usable(store.read(RemoteSecrets::tokenName).value) == secrets.token,
                             "the token read back is the one in use");
    };
    tokenStays();

    // A key is typed, then taken out again.
    FuzzSupport::require(store.write(RemoteSecrets::keyName, "typed key") == SecretStore::Answer::file, "the file keeps a typed key");
    requirePrivate(file);
    FuzzSupport::require(store.read(RemoteSecrets::keyName).value == "typed key", "the typed key reads back");
    tokenStays();
    FuzzSupport::require(store.remove(RemoteSecrets::keyName) == SecretStore::Answer::absent, "the key is removed");
    requirePrivate(file);
    FuzzSupport::require(store.read(RemoteSecrets::keyName).answer == SecretStore::Answer::absent, "a removed key is gone");
    tokenStays();
    return 0;
}
