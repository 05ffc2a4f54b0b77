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
#include <mutex>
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
    // Found at a save, the file was read before: Ravelmint goes on with what it had.
    const auto either = [this](const char* atTheStart, const char* atASave) { return hadSettings ? atASave : atTheStart; };
    switch (kind) {
        case Kind::unreadable:
            if (!linked.isEmpty())
                return ::text(either(QT_TRANSLATE_NOOP("SettingsFile",
                                                       "The settings file %1 could not be read (%2), so Ravelmint goes on with "
                                                       "its default settings. It is a link, and stays one; the file it names, %3, "
                                                       "is kept unchanged as %4: to use it again, mend it and put it back as %3 "
                                                       "while Ravelmint is closed."),
                                     QT_TRANSLATE_NOOP("SettingsFile",
                                                       "The settings file %1 could not be read (%2), so Ravelmint goes on with "
                                                       "the settings it had and writes them where the link points. It is a link, "
                                                       "and stays one; the file it names, %3, is kept unchanged as %4: to use it "
                                                       "again, mend it and put it back as %3 while Ravelmint is closed.")),
                              english)
                    .arg(file, reason.said(english), linked, kept);
            return ::text(either(QT_TRANSLATE_NOOP("SettingsFile",
                                                   "The settings file %1 could not be read (%2), so Ravelmint goes on with its "
                                                   "default settings. The file is kept unchanged as %3: to use it again, mend it "
                                                   "and put it back while Ravelmint is closed."),
                                 QT_TRANSLATE_NOOP("SettingsFile",
                                                   "The settings file %1 could not be read (%2), so Ravelmint goes on with the "
                                                   "settings it had and writes them to a new settings file. The file is kept "
                                                   "unchanged as %3: to use it again, mend it and put it back while Ravelmint "
                                                   "is closed.")),
                          english)
                .arg(file, reason.said(english), kept);
        case Kind::unreadableLeft:
            return ::text(either(QT_TRANSLATE_NOOP("SettingsFile",
                                                   "The settings file %1 could not be read (%2) nor moved aside (%3). It is left "
                                                   "as it is, Ravelmint goes on with its default settings, and changes to "
                                                   "settings are not kept this time."),
                                 QT_TRANSLATE_NOOP("SettingsFile",
                                                   "The settings file %1 could not be read (%2) nor moved aside (%3). It is left "
                                                   "as it is, Ravelmint goes on with the settings it had, and changes to "
                                                   "settings are not kept this time.")),
                          english)
                .arg(file, reason.said(english), moveError);
        case Kind::linkLeft:
            return ::text(either(QT_TRANSLATE_NOOP("SettingsFile",
                                                   "The settings file %1 is a link that cannot be followed (%2). It is left as "
                                                   "it is, Ravelmint goes on with its default settings, and changes to settings "
                                                   "are not kept this time: mend the link or remove it while Ravelmint is "
                                                   "closed."),
                                 QT_TRANSLATE_NOOP("SettingsFile",
                                                   "The settings file %1 is a link that cannot be followed (%2). It is left as "
                                                   "it is, Ravelmint goes on with the settings it had, and changes to settings "
                                                   "are not kept this time: mend the link or remove it while Ravelmint is "
                                                   "closed.")),
                          english)
                .arg(file, reason.said(english));
        case Kind::notSaved:
            return ::text(fileThere ? QT_TRANSLATE_NOOP("SettingsFile",
                                                        "Changes to settings could not be saved in %1 (%2). The file keeps what "
                                                        "was saved before.")
                                    : QT_TRANSLATE_NOOP("SettingsFile",
                                                        "Changes to settings could not be saved in %1 (%2). No settings file is "
                                                        "there, so they last only until Ravelmint is closed, unless a later "
                                                        "change can be saved."),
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

namespace {

std::mutex timingMutex;
GuardedFile::Timing timingSet;  // under timingMutex

}  // namespace

void SettingsFile::setTiming(const GuardedFile::Timing& timing) {
    const std::lock_guard lock(timingMutex);
    timingSet = timing;
}

GuardedFile SettingsFile::guarded(const QString& path) {
    GuardedFile::Timing timing;
    {
        const std::lock_guard lock(timingMutex);
        timing = timingSet;
    }
    // A file not yet whole is waited for at the first read too: taken as it is, a file another
    // program is still writing would be moved aside as unreadable and its settings left out.
    // A damaged file costs one look more; the start waits for the settings in any case, since
    // the window is made from them.
    timing.completeFirstRead = true;
    return GuardedFile(QFile::encodeName(path).toStdString(), std::uint64_t(maxBytes), timing);
}

SettingsFile::Contents SettingsFile::read(const QString& path) {
    GuardedFile file = guarded(path);
    return read(file);
}

SettingsFile::Contents SettingsFile::read(GuardedFile& file) {
    // The bytes last parsed, with what they hold: a file looked at again while it may be
    // half-written is parsed once for each new look, and once only when it is whole.
    std::optional<std::pair<std::string, Contents>> parsed;
    const auto parsedOf = [&parsed](std::string_view bytes) -> const Contents& {
        if (!parsed || parsed->first != bytes)
            parsed.emplace(std::string(bytes), parse(QByteArray(bytes.data(), qsizetype(bytes.size()))));
        return parsed->second;
    };
    const GuardedFile::Contents found =
        file.read([&](std::string_view bytes) { return parsedOf(bytes).kind == Contents::Kind::values; });
    switch (found.kind) {
        case GuardedFile::Contents::Kind::missing: return {};
        case GuardedFile::Contents::Kind::file: return parsedOf(found.bytes);
        case GuardedFile::Contents::Kind::notAFile: return unreadable(notAFile(found.mode));
        case GuardedFile::Contents::Kind::tooLarge: return unreadable(tooLarge(qint64(found.size)));
        case GuardedFile::Contents::Kind::failed: break;
    }
    return unreadable(systemReason(found.error));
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

SettingsFile::SettingsFile(QString path)
    : path_(std::move(path)), file_(guarded(path_)) {}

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
    takeIn(read(file_));
    loaded_ = true;
}

bool SettingsFile::keepAside(const Reason& why) {
    file_.forget();
    // A link to a file (a dotfile kept elsewhere) stays: the file it names is moved aside.
    QString moved = path_;
    QString linked;
    const QByteArray name = QFile::encodeName(path_);
    struct stat link {}, named {};
    const bool isLink = ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode);
    const bool followed = isLink && ::stat(name.constData(), &named) == 0;
    if (isLink && !followed && errno != ENOENT) {
        // Moved aside, a link that leads nowhere readable would be lost to whoever made it.
        say({Problem::Kind::linkLeft, path_, why, {}, {}, {}, loaded_});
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
            say({Problem::Kind::unreadable, path_, why, kept, {}, linked, loaded_});
            return true;
        } catch (const Files::Failure& failure) {
            moveError = systemError(failure.errorNumber);
            if (failure.failureCase != Files::Failure::Case::exists) break;
        }
    }
    say({Problem::Kind::unreadableLeft, path_, why, {}, moveError, {}, loaded_});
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
        try {
            if (!file_.knownBytes()) QDir().mkpath(QFileInfo(path_).absolutePath());
            // Only over the file read (where none was found, only where none is), and never
            // over one made read-only.
            file_.write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            stored_ = std::move(merged);
            unsaved_.clear();
            failing_ = false;
        } catch (const Files::Failure& failure) {
            // Changed by another program between the look and the rename: look again.
            if (failure.changedMeanwhile() && attempt < writeAttempts) continue;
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
    struct stat info {};
    const bool fileThere = ::stat(QFile::encodeName(path_).constData(), &info) == 0;
    say({Problem::Kind::notSaved, path_, why, {}, {}, {}, false, fileThere});
}

bool SettingsFile::catchUp() {
    if (blocked_) return false;
    if (!file_.changed()) return true;
    return takeIn(read(file_));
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
