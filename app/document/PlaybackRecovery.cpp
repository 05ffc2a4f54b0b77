/*
 * Keeps what the next launch needs: a playback record in a file and a quit snapshot in the user
 * defaults, both as JSON text. The record's file calls block and throw, so `RecoveryWriter` queues
 * them for one worker thread and turns an exception into a message posted to the main thread. Its
 * mutex guards the queue and the busy flag, and one condition variable serves both directions: new
 * work for the worker, finished work for `flush`. The snapshot bypasses the writer and is used up
 * by reading it.
 */
#include "app/document/PlaybackRecovery.h"

#include "app/document/UserDefaults.h"
#include "config/JsonCoding.h"
#include "config/MainThread.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <pthread.h>

#include <system_error>

using JsonCoding::required;

// Counts four beats to a bar, so a bar lasts 240 / bpm seconds: bar 10 at 120 bpm, read 8 seconds
// later, gives 10 + 8 * 120 / 240 = 14. The negated range test also turns away a NaN time.
std::optional<double> PlaybackRecovery::barAt(double now, double within) const {
    const double elapsed = now - date;
    if (!(elapsed >= 0 && elapsed < within)) return std::nullopt;
    return bar + elapsed * bpm / 240;
}

// With `maxResumes` 2, records with 0 or 1 resumes pass and one with 2 does not. The copy keeps
// its bar and date, so the window still counts from the original record.
std::optional<PlaybackRecovery> PlaybackRecovery::resumed(double now, const AppConfig::Recovery& config) const {
    const double elapsed = now - date;
    if (resumes >= config.maxResumes || !(elapsed >= 0 && elapsed < config.window)) return std::nullopt;
    PlaybackRecovery copy = *this;
    ++copy.resumes;
    return copy;
}

std::string PlaybackRecovery::encoded() const {
    Json json;
    json["set"] = set;
    json["bar"] = bar;
    json["bpm"] = bpm;
    json["date"] = date;
    json["resumes"] = resumes;
    return JsonCoding::write(json);
}

PlaybackRecovery PlaybackRecovery::decoded(std::string_view text) {
    const Json json = JsonCoding::parse(text);
    return PlaybackRecovery{required<FileUrl>(json, "set"), required<double>(json, "bar"), required<double>(json, "bpm"),
                            required<double>(json, "date"), required<std::int64_t>(json, "resumes")};
}

PlaybackRecoveryFile PlaybackRecoveryFile::userApplicationSupport(const AppConfig::Recovery& config) {
    const std::filesystem::path folder = Folders::applicationSupport();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Files::Failure(Files::Failure::Case::io, error.value(), folder.string() + ": " + error.message());
    return PlaybackRecoveryFile(folder / config.path);
}

std::optional<PlaybackRecovery> PlaybackRecoveryFile::read() const {
    std::error_code error;
    if (!std::filesystem::exists(url_, error)) return std::nullopt;
    return PlaybackRecovery::decoded(Files::readAll(url_));
}

void PlaybackRecoveryFile::write(const PlaybackRecovery& record) const {
    std::error_code error;
    // `config.path` may name a subfolder, which `userApplicationSupport` does not create.
    std::filesystem::create_directories(url_.parent_path(), error);
    if (error) throw Files::Failure(Files::Failure::Case::io, error.value(), url_.parent_path().string() + ": " + error.message());
    Files::writeAtomically(url_, record.encoded());
}

void PlaybackRecoveryFile::remove() const {
    std::error_code error;
    std::filesystem::remove(url_, error);
    if (error) throw Files::Failure(Files::Failure::Case::io, error.value(), url_.string() + ": " + error.message());
}

RecoveryWriter& RecoveryWriter::shared() {
    static RecoveryWriter writer;
    return writer;
}

// `thread_` is the last member, so the worker starts after the mutex and queue exist and is joined
// before they are destroyed.
RecoveryWriter::RecoveryWriter() : thread_([this](const std::stop_token& stop) { run(stop); }) {}

RecoveryWriter::~RecoveryWriter() {
    flush();
    thread_.request_stop();
    changed_.notify_all();
}

void RecoveryWriter::write(const PlaybackRecoveryFile& file, const PlaybackRecovery& record, Failed failed) {
    ask(Job{file, record, std::move(failed)});
}

void RecoveryWriter::remove(const PlaybackRecoveryFile& file, Failed failed) { ask(Job{file, std::nullopt, std::move(failed)}); }

void RecoveryWriter::ask(Job job) {
    {
        std::lock_guard lock(mutex_);
        // Only waiting jobs are replaced; one already running has left the queue and finishes
        // first. A replaced job's `failed` is never called.
        std::erase_if(jobs_, [&](const Job& waiting) { return waiting.file.url() == job.file.url(); });
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void RecoveryWriter::flush() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the worker takes a job out before running it, and `busy_`
    // covers that time.
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void RecoveryWriter::run(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), "Ravelmint record");
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [this] { return !jobs_.empty(); })) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // The disk work runs unlocked, so `ask` on the main thread never waits for it.
        lock.unlock();
        std::optional<QString> failure;
        try {
            if (job.record) job.file.write(*job.record);
            else job.file.remove();
        } catch (const std::exception& error) {
            failure = QString::fromStdString(error.what());
        }
        // Posted before `busy_` is cleared, so when `flush` returns the message is already posted,
        // though `failed` may not have run yet.
        if (failure && job.failed) MainThread::post([failed = std::move(job.failed), message = *failure] { failed(message); });
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

std::optional<QuitSnapshot> QuitSnapshot::of(const FileUrl& url) const {
    if (!set.isSameFile(url)) return std::nullopt;
    return *this;
}

std::string QuitSnapshot::encoded() const {
    Json json;
    json["set"] = set;
    JsonCoding::putOptional(json, "playheadBar", playheadBar);
    if (timeline) json["timeline"] = Json{{"originBar", timeline->originBar}, {"pointsPerBar", timeline->pointsPerBar}};
    return JsonCoding::write(json);
}

QuitSnapshot QuitSnapshot::decoded(std::string_view text) {
    const Json json = JsonCoding::parse(text);
    QuitSnapshot snapshot{required<FileUrl>(json, "set"), JsonCoding::optional<double>(json, "playheadBar"), std::nullopt};
    // The timeline may be absent, but one that is present needs both numbers, or decoding throws.
    if (const Json* timeline = JsonCoding::member(json, "timeline"))
        snapshot.timeline =
            TimelinePosition{required<double>(*timeline, "originBar"), required<double>(*timeline, "pointsPerBar")};
    return snapshot;
}

namespace {
const QString quitSnapshotKey = QStringLiteral("quitSnapshot");
}

void QuitSnapshot::store(UserDefaults& defaults) const {
    defaults.set(quitSnapshotKey, QByteArray::fromStdString(encoded()));
}

std::optional<QuitSnapshot> QuitSnapshot::take(UserDefaults& defaults) {
    const auto data = defaults.data(quitSnapshotKey);
    // Removed before decoding, so an unreadable entry is not met again at the next launch.
    defaults.remove(quitSnapshotKey);
    if (!data) return std::nullopt;
    try {
        return decoded(data->toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
