#pragma once

#include "app/document/SettingsFile.h"

#include <QString>

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The application's secrets (the phone link's token, the account key of the web service), by
// name. They live in the desktop's Secret Service (the login keyring, through libsecret) under
// the schema "app.ravelmint.Ravelmint"; where there is no Secret Service (no session bus, no
// service on it), in a fallback file that only the user can read: a JSON object of names and
// texts, mode 0600, in a folder of mode 0700 made when missing. Never in the settings file and
// never in a log.
//
// Each secret has one home. A secret the file holds is the one (the file keeps only what was
// written while no Secret Service answered); otherwise the keyring's. A secret the file holds
// while others can open the file or its folder is not used (`notPrivate`), and the file is
// left as it is: the user closes it (or makes a new secret). A file that is a link (a dotfile
// manager's) is judged by the file it names and that file's folder, and written there. Writing
// puts it in the
// keyring when one answers, and the file then loses its copy but notes the name under
// "inKeyring" (names only), so a session without a Secret Service knows the secret exists
// where it cannot reach and answers `noKeyring` rather than `absent`: nobody makes a second one.
//
// The fallback file is read and written as the settings file is (`SettingsFile::read` through
// a `GuardedFile`): a change is written only over the file just read, with the bytes it held,
// up to the last moment; when another program saved it in between (an editor, a sync tool), it
// is read again and the change made over what it holds now. One found empty is looked at again
// a moment later (another program may be writing it in place); one that stays empty (an older
// version's write cut short) holds nothing. A file that is there and cannot be read (a comma
// missing after a hand edit, cut short, not a file) is never written over, since any secret in
// it would be lost. Nothing of it is used and nothing is written to it (`unreadable`, and every
// change throws) until it is mended or removed; its bytes stay where they are. A link into a
// folder that is not there (dotfiles on a disk not mounted) is written nowhere: the folder is
// not made, and the change throws `notWritten`.
//
// A keyring whose collection is locked is an answer of its own: nothing is read from it or
// written to it, and it is never asked to unlock (which would show the desktop's password
// prompt and wait for it) except by `unlock`. Nothing goes to the file in its place, so what
// the keyring keeps stays the one copy. A file that cannot be written is never taken for a
// secret kept or removed: the operation throws.
//
// Each operation opens the session bus afresh and lets go of it afterwards, so a bus or keyring
// that comes or goes between operations is seen, and each waits for the keyring at most its
// time limit (then it answers `noAnswer`). The operations block: call them on a worker thread,
// never on the main thread. Any thread; `cancel` from any other.
class SecretStore {
public:
    // A secret the fallback file had to take (or give up) and could not: the file could not
    // be written. The message names the file's failure, never the secret.
    class Failure : public std::runtime_error {
    public:
        enum class Case {
            folderNotPrivate,  // the file's folder (or that of the file a link names) exists and
                               // is not a folder only this user can open (group or other bits,
                               // another owner, a link): it is not used
            notWritten,        // the folder or the file could not be made or written
            unreadable,        // the file is there and cannot be read (`reason`): nothing was
                               // changed, in the file or in the keyring
        };
        Failure(Case c, std::filesystem::path path, int errorNumber, const std::string& message);
        Case failureCase;
        std::filesystem::path path;  // the folder, or the file when it could not be written
        int errorNumber;             // errno behind notWritten; 0 when none
        // folderNotPrivate: the folder is this user's own and only its permission bits open
        // it to others, so `chmod go=` closes it.
        bool closable = false;
        // unreadable: why, with the line and column of a JSON error.
        std::optional<SettingsFile::Reason> reason;
    };

    enum class Answer {
        keyring,    // read from, or kept in, the keyring
        file,       // read from, or kept in, the fallback file (the keyring holds no copy, or
                    // there is no Secret Service)
        absent,     // read or removed: neither holds it
        locked,     // the keyring that holds it (or is to keep it) is locked: nothing done
        noAnswer,   // the keyring failed or did not answer in time: nothing done
        noKeyring,  // read: the keyring keeps it (the fallback file says so) and no Secret
                    // Service runs in this session, so it cannot be reached
        notPrivate, // read: the fallback file holds it, and others can open the file or its
                    // folder, or what a link there names (group or other permissions, another
                    // owner): not used
        unreadable, // read: the fallback file is there and cannot be read (`Read::unreadable`
                    // says why): it may hold the secret, so nothing is used, neither the file's
                    // nor the keyring's, and the file is left as it is
    };
    struct Read {
        Answer answer = Answer::absent;
        std::optional<std::string> value;  // for `keyring` and `file`
        // For `notPrivate`: the folder and the file (and where the file is a link, the file it
        // names and that file's folder), as far as they are open to others.
        std::vector<std::filesystem::path> openToOthers;
        // For `unreadable`: why, with the line and column of a JSON error (never a secret).
        std::optional<SettingsFile::Reason> unreadable;
    };

    // How long an operation may wait for the keyring, and how long `unlock` waits for the user.
    struct Limits {
        double seconds = 10;
        double unlockSeconds = 120;
    };

    explicit SecretStore(std::filesystem::path fallbackFile);
    SecretStore(std::filesystem::path fallbackFile, Limits limits);

    // The user's fallback file: "Ravelmint/secrets.json" in $XDG_CONFIG_HOME.
    static std::filesystem::path standardFile();

    // The secret `name`: `unreadable` while the fallback file cannot be read; the file's when
    // it holds one, unless others can open the file or its folder (`notPrivate`, the file
    // untouched); else the keyring's. Without a Secret Service, `noKeyring` when
    // the file notes that the keyring keeps it, else `absent`.
    Read read(const std::string& name);
    // Keeps `value` under `name` in the keyring and then takes any copy out of the fallback
    // file, noting the name there (`keyring`); without a Secret Service, in the fallback file
    // (`file`); `locked` or `noAnswer` change nothing. Throws `Failure` when the file cannot
    // be written where it had to be: to keep the value, or to give up an older copy, which
    // would otherwise still be the one read (only noting the name is left undone quietly), and
    // before anything is done while the file cannot be read.
    Answer write(const std::string& name, const std::string& value);
    // Removes `name` from both (`absent`). Throws `Failure` when the file holds a copy it
    // cannot give up, or cannot be read (then nothing is removed). `locked` and `noAnswer`
    // change nothing.
    Answer remove(const std::string& name);

    // Whether a keyring collection that holds these secrets or is to keep them is locked now,
    // read from the keyring without asking it to unlock; false without a Secret Service,
    // none when the keyring does not answer (within `seconds`, else the usual limit).
    std::optional<bool> locked(std::optional<double> seconds = std::nullopt);

    // Asks the keyring to unlock the collections that hold these secrets or are to keep them:
    // the desktop shows its password prompt, and this waits for the user's answer, at most
    // `Limits::unlockSeconds` or until `cancel`. The prompt is never dismissed: when the wait
    // ends first, it stays on screen for the user to answer (`locked` then sees the answer).
    // True when none of them is locked any more.
    bool unlock();

    // Ends every operation under way at once; they answer `noAnswer` (`unlock`: false).
    void cancel();

    const std::filesystem::path& fallbackFile() const { return file_; }

    // What the user reads when the fallback file `file` cannot be read (`why`): which file, why
    // and what to do, in the user's language or as written here. Never a secret.
    static QString unreadableText(const std::filesystem::path& file, const SettingsFile::Reason& why, bool english = false);

private:
    friend class SecretCall;

    // Throws `Failure` (unreadable) while the fallback file cannot be read.
    void checkReadable() const;
    // The fallback file's folder and the file, as far as others can open them.
    std::vector<std::filesystem::path> openToOthers() const;
    // Sets (or, without a value, removes) the file's copy of `name`, and notes it as kept in
    // the keyring or not. Throws `Failure`.
    void writeFile(const std::string& name, const std::optional<std::string>& value, bool inKeyring) const;
    // Takes the file's copy out and notes whether the keyring keeps `name` now. Throws
    // `Failure` when a copy stays in the file; a note left unchanged is let be.
    void changeFile(const std::string& name, bool inKeyring) const;

    std::filesystem::path file_;
    Limits limits_;
    std::mutex callsLock_;
    std::set<void*> calls_;  // the cancellables of the operations under way
};
