#pragma once

#include "app/document/SettingsFile.h"
#include "config/UnreadJson.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// The application's typed user defaults: one JSON file per application id under
// $XDG_CONFIG_HOME, whose values keep the type they were stored with (a Boolean stays a
// Boolean, the integer 1 is not one, text is text). Reads fall back to a registration domain
// of defaults that is kept in memory and never written. The file is a `SettingsFile`: read
// once, only when it is a settings file of a sane size, moved aside and never written over
// when it cannot be read, written beside the main thread; what went wrong with it is kept in
// `problems` for the window. Main thread.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    using Problem = SettingsFile::Problem;

    // The defaults of the application id "app.ravelmint.Ravelmint"; created on first use with
    // the environment of that moment.
    static UserDefaults& standard();

    // The file "<applicationId>.json" in $XDG_CONFIG_HOME (else ~/.config).
    explicit UserDefaults(const QString& applicationId);
    ~UserDefaults() override;
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Where the values are stored.
    QString fileName() const;
    // Where the values of `applicationId` are stored, without opening the file.
    static QString fileName(const QString& applicationId);

    // The stored value of `key`, else its registered default, else an invalid QVariant. Types:
    // bool, qlonglong (whole numbers; qulonglong beyond its range), double, QString, QByteArray
    // (data), QVariantList, QVariantMap, and `SettingsJson::Number` for a number no double
    // holds exactly.
    QVariant object(const QString& key) const;

    // `object(key)` when it has exactly that type, else absent.
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    // A whole or fractional number (the nearest double to one that no double holds exactly).
    std::optional<double> number(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    // For a record kept as data: the value of `key` when it is of any other type (a hand-edited
    // file may hold one there), as the file holds it: a string as it is, any other value in its
    // compact JSON form. Absent when the key holds data or nothing. A reader that cannot use it
    // can keep it, so the next write does not erase it unseen.
    std::optional<QString> otherThanData(const QString& key) const;

    // The JSON record of `shape` (an object or an array) stored under `key` as data, read as
    // `UnreadJson::read` reads it: what is no such record (not data, not JSON, another shape,
    // nested too deep) is kept whole in its `unread`, to be written back with the record.
    // Absent when nothing is stored.
    std::optional<UnreadJson::Read> record(const QString& key, Json::value_t shape) const;

    // Stores `value` under `key`: read back at once, written to the file soon after
    // (atomically, beside the main thread). An invalid QVariant removes the key.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Returns once every change made so far is written (or its write failed).
    void flush();

    // What went wrong with the file so far (unreadable at the start, a change not saved), in
    // order; `problemsChanged` follows each new one on the main thread.
    std::vector<Problem> problems() const;

    // Merges `defaults` into the registration domain (never written to the file).
    void registerDefaults(const QVariantMap& defaults);

    // Whether the file holds a value for `key` (registered defaults do not count).
    bool contains(const QString& key) const;

Q_SIGNALS:
    void problemsChanged();

private:
    std::shared_ptr<SettingsFile> file_;
    int listener_ = 0;
    QVariantMap registered_;
};
