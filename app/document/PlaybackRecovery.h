#pragma once

#include "app/set/TimelinePosition.h"
#include "config/AppConfig.h"
#include "config/FileUrl.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class UserDefaults;

// Which set was playing audibly, at which bar and tempo, when, and how often this playback has
// already been resumed. Written while a set sounds and removed when it stops, so a record found
// at launch means the application or the engine ended mid-play. Dates are wall-clock seconds
// since 2001-01-01 00:00:00 UTC.
struct PlaybackRecovery {
    FileUrl set;
    double bar = 0;
    double bpm = 0;
    double date = 0;
    std::int64_t resumes = 0;

    // The recorded bar advanced to `now`; none when the record is `within` seconds old or
    // older, or dated after `now`.
    std::optional<double> barAt(double now, double within) const;
    // A copy with one more resume when the record may still be resumed at `now`.
    std::optional<PlaybackRecovery> resumed(double now, const AppConfig::Recovery& config) const;

    // {"set","bar","bpm","date","resumes"}; every key required when reading.
    std::string encoded() const;
    // Throws JsonCoding::Failure.
    static PlaybackRecovery decoded(std::string_view json);

    bool operator==(const PlaybackRecovery&) const = default;
};

// The file that holds the record.
class PlaybackRecoveryFile {
public:
    explicit PlaybackRecoveryFile(std::filesystem::path url) : url_(std::move(url)) {}
    // `config.path` inside the user's data folder ($XDG_DATA_HOME), which is created when
    // missing. Throws Files::Failure.
    static PlaybackRecoveryFile userApplicationSupport(const AppConfig::Recovery& config);

    // The stored record, none without a file; throws a read or decoding failure.
    std::optional<PlaybackRecovery> read() const;
    // Stores `record` atomically, making the folder first; throws.
    void write(const PlaybackRecovery& record) const;
    // Deletes the file; a missing file is no error; throws.
    void remove() const;

    const std::filesystem::path& url() const { return url_; }

private:
    std::filesystem::path url_;
};

// Writes and removes playback recovery files on a thread of its own, in the order asked, so
// the main thread never waits for the disk (an atomic write flushes the file and its folder,
// which takes the better part of a second on a busy disk). A job for a file replaces the one
// for that file not yet started: the latest record is the one that counts. A failure is handed
// to the job's `failed` on the main thread. One for the process.
class RecoveryWriter {
public:
    using Failed = std::function<void(const QString& message)>;

    static RecoveryWriter& shared();
    RecoveryWriter();
    // Ends after the jobs asked for so far.
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    // Stores `record` in `file` (`PlaybackRecoveryFile::write`) later.
    void write(const PlaybackRecoveryFile& file, const PlaybackRecovery& record, Failed failed);
    // Deletes `file` (`PlaybackRecoveryFile::remove`) later.
    void remove(const PlaybackRecoveryFile& file, Failed failed);
    // Waits until every job asked for so far has ended (quit, tests). Not from a job.
    void flush();

private:
    struct Job {
        PlaybackRecoveryFile file;
        std::optional<PlaybackRecovery> record;  // none: remove the file
        Failed failed;
    };
    void ask(Job job);
    void run(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    std::jthread thread_;
};

// Which set was loaded at quit, where its main player was playing and where the timeline was.
// Kept as JSON data under "quitSnapshot" in the user defaults from quit to the next launch.
struct QuitSnapshot {
    FileUrl set;
    std::optional<double> playheadBar;
    std::optional<TimelinePosition> timeline;

    // This snapshot when it is about the file `url` (compared after resolving "." and ".."),
    // else none.
    std::optional<QuitSnapshot> of(const FileUrl& url) const;

    std::string encoded() const;
    // Throws JsonCoding::Failure.
    static QuitSnapshot decoded(std::string_view json);

    // Stores the snapshot under "quitSnapshot".
    void store(UserDefaults& defaults) const;
    // Reads and removes "quitSnapshot"; an entry that does not decode counts as none.
    static std::optional<QuitSnapshot> take(UserDefaults& defaults);

    bool operator==(const QuitSnapshot&) const = default;
};
