#include "app/shell/SettingsMigration.h"

#include "app/document/Identity.h"
#include "app/document/UserDefaults.h"
#include "platform/Files.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace SettingsMigration {

namespace {

// How many keys the settings file at `path` holds: 0 for a missing or blank file, none when
// it cannot be read or is not a JSON object.
std::optional<qsizetype> keyCount(const QString& path) {
    QFile file(path);
    if (!file.exists()) return 0;
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = file.readAll();
    if (text.trimmed().isEmpty()) return 0;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) return std::nullopt;
    return document.object().size();
}

}  // namespace

void run() { run(QString::fromLatin1(Identity::applicationId), QString::fromLatin1(olderApplicationId)); }

void run(const QString& currentId, const QString& olderId) {
    if (currentId.isEmpty() || currentId == olderId) return;
    // The stores' file names, without keeping either store open.
    const QString current = UserDefaults(currentId).fileName();
    const QString older = UserDefaults(olderId).fileName();
    if (keyCount(current) != 0) return;
    const std::optional<qsizetype> olderKeys = keyCount(older);
    if (!olderKeys || *olderKeys == 0) return;
    try {
        Files::writeAtomically(current.toStdString(), Files::readAll(older.toStdString()));
    } catch (const Files::Failure&) {
        // Nothing is reported: the application starts with fresh settings.
    }
}

}  // namespace SettingsMigration
