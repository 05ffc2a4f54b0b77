#include "app/document/SettingsFile.h"

#include "app/document/SettingsJson.h"
#include "config/JsonCoding.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

namespace {

// How many times a write reads the file again when another program changed it in between.
constexpr int writeAttempts = 3;

QString text(const char* source, bool english) {
    return english ? QString::fromUtf8(source) : QCoreApplication::translate("SettingsFile", source);
}

QString systemError(int error) { return QString::fromStdString(std::error_code(error, std::generic_category()).message()); }

SettingsFile::Reason reason(const char* text, QStringList arguments = {}) { return {text, std::move(arguments)}; }
SettingsFile::Reason systemReason(int error) { return reason("%1", {systemError(error)}); }

SettingsFile::Contents unreadable(SettingsFile::Reason why) {
    SettingsFile::Contents contents;
    contents.kind = SettingsFile::Contents::Kind::unreadable;
    contents.reason = std::move(why);
    return contents;
}

// What is at a path when it is no regular file.
SettingsFile::Reason notAFile(mode_t mode) {
    if (S_ISDIR(mode)) return reason(QT_TRANSLATE_NOOP("SettingsFile", "it is a folder, not a file"));
    if (S_ISFIFO(mode)) return reason(QT_TRANSLATE_NOOP("SettingsFile", "it is a named pipe, not a file"));
    if (S_ISCHR(mode) || S_ISBLK(mode)) return reason(QT_TRANSLATE_NOOP("SettingsFile", "it is a device, not a file"));
    if (S_ISSOCK(mode)) return reason(QT_TRANSLATE_NOOP("SettingsFile", "it is a socket, not a file"));
    return reason(QT_TRANSLATE_NOOP("SettingsFile", "it is not a file"));
}

SettingsFile::Reason tooLarge(qint64 bytes) {
    return reason(QT_TRANSLATE_NOOP("SettingsFile", "it is %1 MB long, more than the %2 a settings file may hold"),
                  {QString::number(double(bytes) / 1e6, 'f', 1), QString::fromLatin1(SettingsFile::maxBytesText)});
}

// The line and column (from 1, in characters) of byte `offset` of `bytes`.
std::pair<qsizetype, qsizetype> lineAndColumn(const QByteArray& bytes, qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, bytes.size());
    qsizetype line = 1, column = 1;
    for (qsizetype i = 0; i < offset; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;  // not a continuation byte of UTF-8: a character starts here
        }
    }
    return {line, column};
}

SettingsFile::Contents parse(QByteArray bytes) {
    if (bytes.trimmed().isEmpty()) return unreadable(reason(QT_TRANSLATE_NOOP("SettingsFile", "it is empty")));
    std::variant<QVariant, SettingsJson::Error> read = SettingsJson::read(bytes);
    if (const auto* error = std::get_if<SettingsJson::Error>(&read)) {
        const auto [line, column] = lineAndColumn(bytes, error->offset);
        const QStringList at{QString::number(line), QString::number(column)};
        switch (error->kind) {
            case SettingsJson::Error::Kind::nulByte:
                return unreadable(reason(QT_TRANSLATE_NOOP("SettingsFile", "line %1, column %2: a NUL byte, which JSON text never holds"), at));
            case SettingsJson::Error::Kind::nestedTooDeep:
                return unreadable(reason(QT_TRANSLATE_NOOP("SettingsFile", "it is nested deeper than %1 levels"),
                                         {QString::number(JsonCoding::maxDepth)}));
            case SettingsJson::Error::Kind::syntax:
                return unreadable(reason(QT_TRANSLATE_NOOP("SettingsFile", "line %1, column %2: %3"), at + QStringList{error->words}));
        }
    }
    QVariant& value = std::get<QVariant>(read);
    if (value.typeId() != QMetaType::QVariantMap)
        return unreadable(reason(QT_TRANSLATE_NOOP("SettingsFile", "it holds another JSON value than an object")));
    SettingsFile::Contents contents;
    contents.kind = SettingsFile::Contents::Kind::values;
    contents.values = value.toMap();
    contents.bytes = std::move(bytes);
    return contents;
}

// A file descriptor closed when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Where an unreadable settings file is kept: beside it, named after it, what it is and when,
// with a number when that name is taken ("….unreadable-2026-12-15-233045-2.json").
QString keptPath(const QString& path, int attempt) {
    const QFileInfo file(path);
    QString name = file.fileName();
    if (name.endsWith(QLatin1String(".json"))) name.chop(5);
    name += QStringLiteral(".unreadable-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    if (attempt > 0) name += QStringLiteral("-%1").arg(attempt + 1);
    return file.dir().filePath(name + QStringLiteral(".json"));
}

// The registry of open files by path. Never destroyed: a settings file may still be written
// while the process's static objects go.
struct Registry {
    std::mutex mutex;
    std::map<QString, std::weak_ptr<SettingsFile>> files;
};

Registry& registry() {
    static auto* made = new Registry;
    return *made;
}

}  // namespace

// ---- Texts

QString SettingsFile::Reason::said(bool english) const {
    QString said = ::text(text, english);
    for (const QString& argument : arguments) said = said.arg(argument);
    return said;
}

QString SettingsFile::Problem::title(bool english) const {
    if (kind == Kind::notSaved) return ::text(QT_TRANSLATE_NOOP("SettingsFile", "Your settings could not be saved"), english);
    return ::text(QT_TRANSLATE_NOOP("SettingsFile", "Your settings could not be read"), english);
}

QString SettingsFile::Problem::message(bool english) const {
    switch (kind) {
        case Kind::unreadable:
            if (!linked.isEmpty())
                return ::text(QT_TRANSLATE_NOOP("SettingsFile",
                                                "The settings file %1 could not be read (%2), so Ravelmint goes on with its "
                                                "default settings. It is a link, and stays one; the file it names, %3, is kept "
                                                "unchanged as %4: to use it again, mend it and put it back as %3 while "
                                                "Ravelmint is closed."),
                              english)
                    .arg(file, reason.said(english), linked, kept);
            return ::text(QT_TRANSLATE_NOOP("SettingsFile",
                                            "The settings file %1 could not be read (%2), so Ravelmint goes on with its "
                                            "default settings. The file is kept unchanged as %3: to use it again, mend it "
                                            "and put it back while Ravelmint is closed."),
                          english)
                .arg(file, reason.said(english), kept);
        case Kind::unreadableLeft:
            return ::text(QT_TRANSLATE_NOOP("SettingsFile",
                                            "The settings file %1 could not be read (%2) nor moved aside (%3). It is left as it "
                                            "is, Ravelmint goes on with its default settings, and changes to settings are not "
                                            "kept this time."),
                          english)
                .arg(file, reason.said(english), moveError);
        case Kind::linkLeft:
            return ::text(QT_TRANSLATE_NOOP("SettingsFile",
                                            "The settings file %1 is a link that cannot be followed (%2). It is left as it is, "
                                            "Ravelmint goes on with its default settings, and changes to settings are not kept "
                                            "this time: mend the link or remove it while Ravelmint is closed."),
                          english)
                .arg(file, reason.said(english));
        case Kind::notSaved:
            return ::text(QT_TRANSLATE_NOOP("SettingsFile",
                                            "Changes to settings could not be saved in %1 (%2). The file keeps what was saved "
                                            "before."),
                          english)
                .arg(file, reason.said(english));
    }
    return {};
}

// ---- The JSON form

QByteArray SettingsFile::encoded(const QVariantMap& values) {
    // Indented for whoever reads or edits it, unless that would take more than is read back.
    QByteArray indented = SettingsJson::written(values, SettingsJson::Form::indented);
    if (indented.size() <= maxBytes) return indented;
    return SettingsJson::written(values, SettingsJson::Form::compact);
}

// ---- Reading

SettingsFile::Contents SettingsFile::read(const QString& path) {
    std::optional<Stamp> stamp;
    return readAt(path, stamp);
}

SettingsFile::Contents SettingsFile::readAt(const QString& path, std::optional<Stamp>& stamp) {
    stamp.reset();
    const QByteArray name = QFile::encodeName(path);
    // What is there decides whether it is opened at all: opening a named pipe waits for a
    // writer, opening a device may act on it, and a huge file is not read into memory.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT) return {};
        return unreadable(systemReason(errno));
    }
    if (!S_ISREG(info.st_mode)) return unreadable(notAFile(info.st_mode));
    if (info.st_size > maxBytes) return unreadable(tooLarge(info.st_size));

    const Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return {};
        return unreadable(systemReason(errno));
    }
    // Replaced between the look and the open: what was opened counts.
    Files::Status opened;
    try {
        opened = Files::statusOf(file.fd, name.toStdString());
    } catch (const Files::Failure& failure) {
        return unreadable(systemReason(failure.errorNumber));
    }
    info = opened.info;
    if (!S_ISREG(info.st_mode)) return unreadable(notAFile(info.st_mode));
    QByteArray bytes(qsizetype(std::min<qint64>(info.st_size, maxBytes) + 1), Qt::Uninitialized);
    qsizetype length = 0;
    while (length < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + length, std::size_t(bytes.size() - length));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unreadable(systemReason(errno));
        if (got == 0) break;
        length += got;
        // Growing while it is read: at most one byte more than the limit is asked for.
        if (length == bytes.size() && length <= maxBytes) bytes.resize(std::min<qsizetype>(length * 2, maxBytes + 1));
    }
    if (length > maxBytes) return unreadable(tooLarge(length));
    bytes.truncate(length);
    stamp = stampOf(opened);
    return parse(std::move(bytes));
}

std::optional<SettingsFile::Stamp> SettingsFile::stampOf(const QString& path) {
    try {
        const std::optional<Files::Status> status = Files::statusAt(QFile::encodeName(path).toStdString());
        if (!status) return std::nullopt;
        return stampOf(*status);
    } catch (const Files::Failure&) {
        return std::nullopt;  // not known: read again, which says why
    }
}

SettingsFile::Stamp SettingsFile::stampOf(const Files::Status& status) {
    return Stamp{status.identity, std::int64_t(status.info.st_ctim.tv_sec) * 1000000000 + status.info.st_ctim.tv_nsec};
}

// ---- Opening

std::shared_ptr<SettingsFile> SettingsFile::open(const QString& path) {
    Registry& files = registry();
    const std::lock_guard lock(files.mutex);
    if (std::shared_ptr<SettingsFile> open = files.files[path].lock()) return open;
    std::shared_ptr<SettingsFile> made(new SettingsFile(path));
    made->load();
    files.files[path] = made;
    return made;
}

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

SettingsFile::~SettingsFile() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changesMade_.notify_all();
    if (writer_.joinable()) {
        // A forked child has a copy of the writer's handle but not the thread.
        if (writerProcess_ == ::getpid()) writer_.join();
        else writer_.detach();
    }
    if (!pending_.empty()) writePending();
    Registry& files = registry();
    const std::lock_guard lock(files.mutex);
    if (auto found = files.files.find(path_); found != files.files.end() && found->second.expired()) files.files.erase(found);
}

void SettingsFile::load() {
    const std::lock_guard writeLock(writing_);
    // No writer of this process has started yet; another's holds its file.
    Files::removeAbandonedTemporaries(QFile::encodeName(path_).toStdString());
    takeIn(readAt(path_, stamp_));
}

bool SettingsFile::keepAside(const Reason& why) {
    stamp_.reset();
    // A link to a file (a dotfile kept elsewhere) stays: the file it names is moved aside.
    QString moved = path_;
    QString linked;
    const QByteArray name = QFile::encodeName(path_);
    struct stat link {}, named {};
    const bool isLink = ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode);
    const bool followed = isLink && ::stat(name.constData(), &named) == 0;
    if (isLink && !followed && errno != ENOENT) {
        // Moved aside, a link that leads nowhere readable would be lost to whoever made it.
        say({Problem::Kind::linkLeft, path_, why, {}, {}, {}});
        return false;
    }
    if (followed && S_ISREG(named.st_mode)) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(name.toStdString(), error);
        if (!error) moved = linked = QFile::decodeName(QByteArray::fromStdString(target.string()));
    }
    QString moveError;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString kept = keptPath(moved, attempt);
        try {
            Files::renameNoReplace(QFile::encodeName(moved).toStdString(), QFile::encodeName(kept).toStdString());
            say({Problem::Kind::unreadable, path_, why, kept, {}, linked});
            return true;
        } catch (const Files::Failure& failure) {
            moveError = systemError(failure.errorNumber);
            if (failure.failureCase != Files::Failure::Case::exists) break;
        }
    }
    say({Problem::Kind::unreadableLeft, path_, why, {}, moveError, {}});
    return false;
}

void SettingsFile::say(Problem problem) {
    std::fprintf(stderr, "Ravelmint: %s\n", problem.message(true).toLocal8Bit().constData());
    {
        const std::lock_guard lock(mutex_);
        problems_.push_back(std::move(problem));
    }
    // Under their own lock, so a listener that has gone (`unlisten` returned) is never called.
    const std::lock_guard listening(listening_);
    for (const auto& [id, listener] : listeners_) listener();
}

std::vector<SettingsFile::Problem> SettingsFile::problems() const {
    const std::lock_guard lock(mutex_);
    return problems_;
}

int SettingsFile::listen(std::function<void()> listener) {
    const std::lock_guard lock(listening_);
    listeners_.emplace(nextListener_, std::move(listener));
    return nextListener_++;
}

void SettingsFile::unlisten(int id) {
    const std::lock_guard lock(listening_);
    listeners_.erase(id);
}

// ---- Values

QVariant SettingsFile::value(const QString& key) const {
    const std::lock_guard lock(mutex_);
    return values_.value(key);
}

bool SettingsFile::contains(const QString& key) const {
    const std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QVariantMap SettingsFile::values() const {
    const std::lock_guard lock(mutex_);
    return values_;
}

void SettingsFile::apply(const Changes& changes, QVariantMap& values) {
    for (const auto& [key, value] : changes) {
        if (value) values.insert(key, *value);
        else values.remove(key);
    }
}

void SettingsFile::set(const QString& key, const QVariant& value) {
    {
        std::unique_lock lock(mutex_);
        std::optional<QVariant> change;
        if (value.isValid()) {
            values_.insert(key, value);
            change = value;
        } else {
            values_.remove(key);
        }
        pending_.insert_or_assign(key, std::move(change));
        ++made_;
        // Without a writer of this process (a forked child), or at the very end, the caller writes.
        const bool ownWriter = !writer_.joinable() || writerProcess_ == ::getpid();
        if (!synchronous_ && ownWriter) {
            if (!writer_.joinable()) startWriter();
            lock.unlock();
            changesMade_.notify_one();
            return;
        }
    }
    writePending();
}

void SettingsFile::flush() {
    std::unique_lock lock(mutex_);
    if (writer_.joinable() && writerProcess_ != ::getpid()) {
        lock.unlock();
        writePending();
        return;
    }
    const std::uint64_t made = made_;
    changesDone_.wait(lock, [&] { return done_ >= made; });
}

void SettingsFile::writeSynchronously() {
    flush();
    const std::lock_guard lock(mutex_);
    synchronous_ = true;
}

// ---- Writing

void SettingsFile::startWriter() {
    writerProcess_ = ::getpid();
    writer_ = std::jthread([this](const std::stop_token& stop) { writeLoop(stop); });
}

void SettingsFile::writeLoop(const std::stop_token& stop) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changesMade_.wait(lock, [&] { return stopping_ || stop.stop_requested() || !pending_.empty(); });
            if (pending_.empty()) return;
        }
        writePending();
    }
}

void SettingsFile::writePending() {
    const std::lock_guard writeLock(writing_);
    Changes batch;
    std::uint64_t upTo = 0;
    {
        const std::lock_guard lock(mutex_);
        batch.swap(pending_);
        upTo = made_;
    }
    for (auto& [key, value] : batch) unsaved_.insert_or_assign(key, std::move(value));
    for (int attempt = 1; !unsaved_.empty() && attempt <= writeAttempts && catchUp(); ++attempt) {
        QVariantMap merged = stored_;
        apply(unsaved_, merged);
        const QByteArray bytes = encoded(merged);
        // What would not be read back at the next start is not written.
        if (bytes.size() > maxBytes) {
            notSaved(reason(QT_TRANSLATE_NOOP("SettingsFile",
                                              "the settings would take %1 MB, more than the %2 a settings file may hold: to have "
                                              "them saved again, close Ravelmint and take the large values another program put "
                                              "there out of the file, or move the file aside"),
                            {QString::number(double(bytes.size()) / 1e6, 'f', 1), QString::fromLatin1(maxBytesText)}));
            break;
        }
        const QByteArray name = QFile::encodeName(path_);
        try {
            // A file the user made read-only keeps what it holds.
            if (stamp_ && ::access(name.constData(), W_OK) != 0 && errno != ENOENT) Files::fail(errno, "writing", name.toStdString());
            if (!stamp_) QDir().mkpath(QFileInfo(path_).absolutePath());
            // Where no file was found, one that another program makes meanwhile is read, not replaced.
            const Files::FileIdentity expected = stamp_ ? stamp_->identity : Files::FileIdentity::absent();
            stamp_ = stampOf(Files::writeAtomically(name.toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                                    expected));
            stored_ = std::move(merged);
            unsaved_.clear();
            failing_ = false;
        } catch (const Files::Failure& failure) {
            // Changed by another program between the look and the rename: look again.
            const bool changedMeanwhile = failure.errorNumber == 0 && failure.failureCase == Files::Failure::Case::io;
            if (changedMeanwhile && attempt < writeAttempts) continue;
            notSaved(failure.errorNumber != 0 ? systemReason(failure.errorNumber) : reason("%1", {QString::fromStdString(failure.what())}));
            break;
        }
    }
    {
        const std::lock_guard lock(mutex_);
        done_ = std::max(done_, upTo);
    }
    changesDone_.notify_all();
}

void SettingsFile::notSaved(const Reason& why) {
    if (failing_) return;
    failing_ = true;
    say({Problem::Kind::notSaved, path_, why, {}, {}, {}});
}

bool SettingsFile::catchUp() {
    if (blocked_) return false;
    if (stampOf(path_) == stamp_) return true;
    return takeIn(readAt(path_, stamp_));
}

bool SettingsFile::takeIn(Contents contents) {
    switch (contents.kind) {
        case Contents::Kind::missing:
            // None, or removed: what is known here is written again.
            return true;
        case Contents::Kind::values:
            stored_ = std::move(contents.values);
            break;
        case Contents::Kind::unreadable:
            if (!keepAside(contents.reason)) {
                blocked_ = contents.reason.said(true);
                return false;
            }
            break;
    }
    const std::lock_guard lock(mutex_);
    values_ = stored_;
    apply(unsaved_, values_);
    apply(pending_, values_);
    return true;
}
