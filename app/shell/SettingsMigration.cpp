#include "app/shell/SettingsMigration.h"

#include "app/document/Identity.h"
#include "app/document/SettingsFile.h"
#include "app/document/UserDefaults.h"
#include "platform/Files.h"
#include "platform/GuardedFile.h"

#include <string_view>

namespace SettingsMigration {

namespace {

// Whether the settings file at `path` holds no key: missing, or an empty JSON object. A file
// that cannot be read is not empty: the user defaults keep it aside, never written over.
bool holdsNoKey(const SettingsFile::Contents& contents) {
    return contents.kind == SettingsFile::Contents::Kind::missing ||
           (contents.kind == SettingsFile::Contents::Kind::values && contents.values.isEmpty());
}

}  // namespace

void run() { run(QString::fromLatin1(Identity::applicationId), QString::fromLatin1(olderApplicationId)); }

void run(const QString& currentId, const QString& olderId) {
    if (currentId.isEmpty() || currentId == olderId) return;
    // The stores' file names, without opening either store.
    const QString current = UserDefaults::fileName(currentId);
    const QString older = UserDefaults::fileName(olderId);
    // Read as the user defaults read them. The copy goes only over the file read (or where
    // none was): one another program writes meanwhile keeps what it holds.
    GuardedFile currentFile = SettingsFile::guarded(current);
    if (!holdsNoKey(SettingsFile::read(currentFile))) return;
    const SettingsFile::Contents olderContents = SettingsFile::read(older);
    if (olderContents.kind != SettingsFile::Contents::Kind::values || olderContents.values.isEmpty()) return;
    try {
        const QByteArray& bytes = olderContents.bytes;
        currentFile.write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const Files::Failure&) {
        // Nothing is reported: the application starts with fresh settings.
    }
}

}  // namespace SettingsMigration
