#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "platform/Files.h"
#include "platform/GuardedFile.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The file behind the user defaults: one JSON object whose members keep their types (see
// `UserDefaults`). It is read once, when the first user of its path in this process opens it,
// and only as settings: a regular file of at most `maxBytes`, never waited on (a named pipe,
// a folder, a device or a larger file is not opened at all).
//
// A file that cannot be read (not JSON, no JSON object, empty, too large, not a file, refused)
// is never written over: it is moved aside, bytes and all, to a name beside it that says what
// it is and when ("app.ravelmint.Ravelmint.unreadable-2026-12-15-233045.json"), and the values
// start empty. When it cannot be moved either, it stays as it is and nothing is written to its
// path in this run. A later run finds the path free (or the same file, which it again leaves
// alone), so it never makes a second copy of one file. A path that is a link to a regular file
// stays the link: the file it names is moved aside beside itself, and the next write puts a
// new file where the link points. A link that cannot be followed (a loop) is left as it is,
// and nothing is written to its path in this run.
//
// Changes are seen by every user of the path at once and written by a thread of the file's
// own, atomically (a temporary file renamed over the file), the changes of a busy moment in
// one write, so a change never waits for the disk. Every value read is written back as the
// same JSON value (`SettingsJson`), and what is written is read back: a file that would be
// longer than `maxBytes` is not written. The file is read and written through a
// `GuardedFile`: one another program changed meanwhile (another file, or other bytes), at any
// moment up to the rename, is read again and the changes made here are put over it, so
// neither side loses its other values; one found empty or unreadable, at the start or at a
// save, is looked at again a moment later, for as long as it keeps changing (another program
// may be writing it in place), up to the guard's patience; one that is unreadable all the same
// is moved aside, and Ravelmint goes on with the settings it had (its defaults at the start). A file with no write permission keeps what it holds. A write that fails
// leaves the file as it was and keeps the changes in memory; the next change tries again. The
// temporary files of writers that were killed half-way are removed when the file is opened.
//
// What goes wrong is said once: one line on standard error naming the file and why (the line
// and column of a JSON error, where an unreadable file is kept now), and a `Problem` for the
// window. A failing write is said again only after a write succeeded in between.
//
// Every member may be called from any thread.
class SettingsFile {
public:
    // The largest file read as settings, 4 MiB (said to the user as `maxBytesText`). The
    // largest settings this program writes (a few hundred MIDI bindings, three visuals
    // records, shortcuts) are some tens of KB, so a larger file was made by something else;
    // reading and parsing this much still takes about
    // a tenth of a second at the start, before the window shows, even as tens of thousands of
    // members, and a write of it runs beside the main thread.
    static constexpr qint64 maxBytes = 4 * 1024 * 1024;
    static constexpr const char* maxBytesText = "4 MiB";

    // Why a file cannot be read or written, as a text of this class with its arguments (for
    // example "line %1, column %2: %3", a system error as "%1" alone).
    struct Reason {
        const char* text = "%1";
        QStringList arguments;
        // In the user's language, or as written here.
        QString said(bool english = false) const;
        bool operator==(const Reason& other) const { return said(true) == other.said(true); }
    };

    // Something the user should know about the file. Its texts are made in the user's
    // language when asked for (the language is chosen after the file is read).
    struct Problem {
        enum class Kind {
            unreadable,      // moved aside to `kept`
            unreadableLeft,  // could not be moved aside either (`moveError`): left as it is
            linkLeft,        // a link that cannot be followed (a loop, a folder on its way
                             // that may not be entered): left as it is
            notSaved,        // a write failed
        };
        Kind kind = Kind::unreadable;
        QString file;
        Reason reason;
        QString kept;       // unreadable
        QString moveError;  // unreadableLeft
        QString linked;     // unreadable, when `file` is a link: the file it names, which was kept
        // unreadable, unreadableLeft, linkLeft: found at a save, when Ravelmint had read
        // settings before and goes on with them (else with its defaults, as at the start).
        bool hadSettings = false;
        // notSaved: a settings file is there and keeps what was saved before (else there is
        // none, and the changes last only while Ravelmint runs).
        bool fileThere = true;

        // "Your settings could not be read", "Your settings could not be saved".
        QString title(bool english = false) const;
        // What happened and what became of the file, naming it.
        QString message(bool english = false) const;
        bool operator==(const Problem&) const = default;
    };

    // What a path holds, read as settings.
    struct Contents {
        enum class Kind { missing, values, unreadable };
        Kind kind = Kind::missing;
        QVariantMap values;  // the members, for `values`
        QByteArray bytes;    // the file, for `values`
        Reason reason;       // why not, for `unreadable`: "line 3, column 7: unterminated object",
                             // "it is a folder, not a file", "Permission denied"
    };

    // Reads the file at `path` as settings (a link is followed): missing when nothing is
    // there, else its values or why it cannot be read. Never waits on what is there (a named
    // pipe) and never reads more than `maxBytes` + 1 bytes; a file another program is writing
    // in place is waited for until it is whole, up to the guard's patience.
    static Contents read(const QString& path);
    // The guarded settings file at `path`, read as `read` reads it.
    static GuardedFile guarded(const QString& path);
    // The guard's waits for the settings files opened from now on (its first read always waits
    // for a whole file). The program keeps the defaults; a harness that writes a damaged file
    // and reads it at once shortens them, as each read would otherwise wait out the time in
    // which another program might still be writing it.
    static void setTiming(const GuardedFile::Timing& timing);
    // The same through `file`, whose file known becomes what was read (for a caller that then
    // writes over it only if it is still that file).
    static Contents read(GuardedFile& file);

    // The settings file at `path`, shared by every user of that path in this process: read
    // when the first one opens it (an unreadable file is moved aside then).
    static std::shared_ptr<SettingsFile> open(const QString& path);

    // Writes what is not written yet, then ends the writing thread.
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const QString& path() const { return path_; }

    // The value of `key` with every change made so far; invalid when there is none.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    QVariantMap values() const;

    // Sets `key` to `value` (an invalid one removes the key) and has it written soon.
    void set(const QString& key, const QVariant& value);

    // Returns once every change made before is written, or its write failed.
    void flush();

    // From now on each change is written before `set` returns: for the end of the process,
    // when the writing thread may no longer get to run. Flushes first.
    void writeSynchronously();

    // What went wrong so far, in order.
    std::vector<Problem> problems() const;

    // `listener` is called, on the thread that found it, after each new problem, until
    // `unlisten` with the returned id (which waits for a call under way). A listener may not
    // listen or unlisten itself.
    int listen(std::function<void()> listener);
    void unlisten(int id);

    // The JSON text of `values` (`SettingsJson`), as the file is written: indented, or compact
    // when indented it would be longer than `maxBytes`.
    static QByteArray encoded(const QVariantMap& values);

private:
    // Changes by key; none removes the key.
    using Changes = std::map<QString, std::optional<QVariant>>;

    explicit SettingsFile(QString path);
    void load();
    // Moves an unreadable file aside and says so; false when it could not be moved.
    bool keepAside(const Reason& reason);
    void say(Problem problem);
    static void apply(const Changes& changes, QVariantMap& values);

    void startWriter();
    void writeLoop(const std::stop_token& stop);
    // Writes the changes made so far (one write, tried again when the file changed meanwhile).
    void writePending();
    // Says that a write failed, unless the last one failed too.
    void notSaved(const Reason& why);
    // The file as another program may have left it: read again when it changed since it was
    // last read or written here. False when nothing may be written.
    bool catchUp();
    // The file as just read: its values become what is stored, and readers see them with the
    // changes made here over them; an unreadable one is kept aside. False when nothing may be
    // written to the path.
    bool takeIn(Contents contents);

    const QString path_;

    mutable std::mutex mutex_;
    std::condition_variable changesMade_;  // a change or the stop, for the writer
    std::condition_variable changesDone_;  // a write ended, for `flush`
    QVariantMap values_;                   // what readers see
    Changes pending_;                      // not yet taken by a write
    std::uint64_t made_ = 0;               // changes made
    std::uint64_t done_ = 0;               // changes written or failed
    bool synchronous_ = false;
    bool stopping_ = false;  // the writer ends once nothing is pending
    pid_t writerProcess_ = 0;  // the process whose thread `writer_` is (a fork has none)
    std::vector<Problem> problems_;

    std::mutex listening_;  // guards the listeners, and is held while they are called
    std::map<int, std::function<void()>> listeners_;
    int nextListener_ = 0;

    // Held by whoever writes; guards what follows.
    std::mutex writing_;
    QVariantMap stored_;            // what the file holds, as far as this process knows
    Changes unsaved_;               // taken by a write that has not succeeded yet
    GuardedFile file_;              // the file as last read or written here
    bool loaded_ = false;           // read at the opening: later reads have settings to go on with
    std::optional<QString> blocked_;  // why nothing is written to the path in this run
    bool failing_ = false;          // the last write failed, and said so

    // Started at the first change (under `mutex_`); last, so it ends first.
    std::jthread writer_;
};
