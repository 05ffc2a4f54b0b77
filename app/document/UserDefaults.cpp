/*
 * Gives typed access to one settings file over a set of registered defaults. The typed readers all
 * go through `object`, which asks the file first and the registered values second, and then check
 * the type without converting. Changes go straight to the shared `SettingsFile`, which also
 * reports problems back through a listener.
 */
#include "app/document/UserDefaults.h"

#include "app/document/Identity.h"
#include "app/document/SettingsJson.h"

#include <QDir>
#include <QMetaType>

#include <cstdlib>

namespace {

QString configFolder() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative, empty or unset XDG_CONFIG_HOME is passed over, so the place never depends on the
    // working directory: `conf` gives ~/.config.
    if (config.startsWith(QLatin1Char('/'))) return config;
    return QDir::homePath() + QStringLiteral("/.config");
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    // Not deleted, so the exit handler and late static destructors still find a live object.
    static UserDefaults* defaults = [] {
        auto* made = new UserDefaults(QString::fromLatin1(Identity::applicationId));
        // The standard defaults live until the process ends: what is not written yet is written
        // then, and a change made later still (a static object's destructor) at once.
        std::atexit([] { UserDefaults::standard().file_->writeSynchronously(); });
        return made;
    }();
    return *defaults;
}

QString UserDefaults::fileName(const QString& applicationId) {
    return configFolder() + QLatin1Char('/') + applicationId + QStringLiteral(".json");
}

UserDefaults::UserDefaults(const QString& applicationId) : file_(SettingsFile::open(fileName(applicationId))) {
    // Queued, so the signal comes from the event loop of this object's thread and not from inside
    // the file's own call.
    listener_ = file_->listen([this] { QMetaObject::invokeMethod(this, &UserDefaults::problemsChanged, Qt::QueuedConnection); });
}

// The listener holds `this`, so it must go first: the file is shared and may outlive this object.
UserDefaults::~UserDefaults() { file_->unlisten(listener_); }

QString UserDefaults::fileName() const { return file_->path(); }

QVariant UserDefaults::object(const QString& key) const {
    const QVariant stored = file_->value(key);
    // A stored value of the wrong type still hides the default: with text stored over a registered
    // Boolean, `boolean` is absent.
    if (stored.isValid()) return stored;
    return registered_.value(key);
}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
    const QVariant value = object(key);
    // The type is compared before `toBool`, which would otherwise turn the number 1 into true.
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<qint64> UserDefaults::integer(const QString& key) const {
    const QVariant value = object(key);
    // A qulonglong may not fit and a double may carry a fraction, so both are absent here: 3.0 is
    // read by `number` only.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return value.toLongLong();
        default:
            return std::nullopt;
    }
}

std::optional<double> UserDefaults::number(const QString& key) const {
    const QVariant value = object(key);
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return value.toDouble();
        default:
            // This type's id is assigned at run time, so it cannot be a case label.
            if (value.typeId() == qMetaTypeId<SettingsJson::Number>()) return value.value<SettingsJson::Number>().value;
            return std::nullopt;
    }
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

std::optional<QString> UserDefaults::otherThanData(const QString& key) const {
    const QVariant value = object(key);
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray) return std::nullopt;
    if (value.typeId() == QMetaType::QString) return value.toString();
    return QString::fromUtf8(SettingsJson::written(value, SettingsJson::Form::compact));
}

std::optional<UnreadJson::Read> UserDefaults::record(const QString& key, Json::value_t shape) const {
    // Takes every value that is not data, so past this line the key holds data or nothing.
    if (const std::optional<QString> other = otherThanData(key)) return UnreadJson::whole(other->toStdString());
    const std::optional<QByteArray> stored = data(key);
    if (!stored) return std::nullopt;
    return UnreadJson::read(std::string_view(stored->constData(), std::size_t(stored->size())), shape);
}

void UserDefaults::set(const QString& key, const QVariant& value) { file_->set(key, value); }

void UserDefaults::remove(const QString& key) { file_->set(key, QVariant()); }

void UserDefaults::flush() { file_->flush(); }

std::vector<UserDefaults::Problem> UserDefaults::problems() const { return file_->problems(); }

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    // A key registered twice takes the later value; keys not named in `defaults` keep theirs.
    for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_.insert(it.key(), it.value());
}

bool UserDefaults::contains(const QString& key) const { return file_->contains(key); }
