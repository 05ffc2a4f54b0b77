#include "app/document/UserDefaults.h"

#include "app/document/Identity.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>

namespace {

// Data has no JSON type of its own: it is written as an object with this single member
// holding the bytes in base 64.
const QString dataMarker = QStringLiteral("@data");

QJsonValue toJson(const QVariant& value);

QJsonValue toJson(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            return value.toLongLong();
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            return static_cast<qint64>(value.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        case QMetaType::QByteArray:
            return QJsonObject{{dataMarker, QString::fromLatin1(value.toByteArray().toBase64())}};
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            QJsonArray array;
            for (const QVariant& element : value.toList()) array.append(toJson(element));
            return array;
        }
        case QMetaType::QVariantMap: {
            QJsonObject object;
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), toJson(it.value()));
            return object;
        }
        default:
            return value.toString();
    }
}

QVariant fromJson(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return value.toBool();
        case QJsonValue::Double: {
            // QJsonValue keeps whole numbers read without a fraction as integers.
            const QVariant number = value.toVariant();
            if (number.typeId() == QMetaType::LongLong) return number.toLongLong();
            return value.toDouble();
        }
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Array: {
            QVariantList list;
            for (const QJsonValue& element : value.toArray()) list.append(fromJson(element));
            return list;
        }
        case QJsonValue::Object: {
            const QJsonObject object = value.toObject();
            if (object.size() == 1 && object.contains(dataMarker) && object.value(dataMarker).isString())
                return QByteArray::fromBase64(object.value(dataMarker).toString().toLatin1());
            QVariantMap map;
            for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), fromJson(it.value()));
            return map;
        }
        default:
            return {};
    }
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray text = device.readAll();
    if (text.trimmed().isEmpty()) return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), toJson(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QString configFolder() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.startsWith(QLatin1Char('/'))) return config;
    return QDir::homePath() + QStringLiteral("/.config");
}

}  // namespace

QSettings::Format UserDefaults::jsonFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults(QString::fromLatin1(Identity::applicationId));
    return *defaults;
}

UserDefaults::UserDefaults(const QString& applicationId)
    : settings_(std::make_unique<QSettings>(configFolder() + QLatin1Char('/') + applicationId + QStringLiteral(".json"),
                                            jsonFormat())) {
    // Keys are plain names: no groups, no fallbacks to other files.
    settings_->setFallbacksEnabled(false);
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::fileName() const { return settings_->fileName(); }

QVariant UserDefaults::object(const QString& key) const {
    const QVariant stored = settings_->value(key);
    if (stored.isValid()) return stored;
    return registered_.value(key);
}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
    const QVariant value = object(key);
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
        case QMetaType::Double:
            return value.toDouble();
        default:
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
    const QJsonValue json = toJson(value);
    if (json.isString()) return json.toString();
    // A number or a Boolean has no document of its own: written as the one element of an
    // array, it is that text without the brackets.
    const QJsonDocument document = json.isObject() ? QJsonDocument(json.toObject())
                                   : json.isArray() ? QJsonDocument(json.toArray())
                                                    : QJsonDocument(QJsonArray{json});
    const QByteArray text = document.toJson(QJsonDocument::Compact);
    if (json.isObject() || json.isArray()) return QString::fromUtf8(text);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    settings_->setValue(key, value);
    settings_->sync();
}

void UserDefaults::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_.insert(it.key(), it.value());
}

bool UserDefaults::contains(const QString& key) const { return settings_->contains(key); }
