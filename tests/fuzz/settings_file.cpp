// The settings file: a JSON object of typed values that the user defaults read through
// QSettings, what the application reads from it (typed values, the mix settings, the quit
// snapshot stored as data, which is taken out), and the file written back after that change,
// which must keep every other value that was read.

#include "FuzzSupport.h"
#include "app/document/MixSettings.h"
#include "app/document/PlaybackRecovery.h"
#include "app/document/UserDefaults.h"

#include <QSettings>

#include <chrono>
#include <cstdlib>

namespace {

// `key` as QSettings files it: no slash at either end and none doubled, so "/quitSnapshot/x",
// "quitSnapshot//x" and "quitSnapshot/x/" all name "quitSnapshot/x".
QString normalized(const QString& key) {
    QString result;
    for (const QString& part : key.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!result.isEmpty()) result += QLatin1Char('/');
        result += part;
    }
    return result;
}

// Every value of the file at `path`, read as the user defaults read it.
QVariantMap valuesOf(const QString& path) {
    QSettings settings(path, UserDefaults::jsonFormat());
    QVariantMap values;
    for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSupport::settingsInScratch();
    // QSettings keeps what it read of a file until the file's size or date changes: every run
    // dates the file a second later.
    static std::uint64_t run = 0;
    const QString id = QStringLiteral("settings");
    const auto file = FuzzSupport::scratch().write(id.toStdString() + ".json", FuzzSupport::text(data, size));
    std::filesystem::last_write_time(file, std::filesystem::file_time_type(std::chrono::seconds(++run)));

    const QVariantMap read = valuesOf(QString::fromStdString(file.string()));
    {
        UserDefaults defaults(id);
        for (auto it = read.begin(); it != read.end(); ++it) {
            (void)defaults.boolean(it.key());
            (void)defaults.string(it.key());
            (void)defaults.integer(it.key());
            (void)defaults.number(it.key());
            (void)defaults.data(it.key());
        }
        MixSettings mix(defaults);
        (void)mix.swapBands();
        // Taking the snapshot removes it and writes the file.
        (void)QuitSnapshot::take(defaults);
    }
    // Every value outside the snapshot's group is kept as it was read, and nothing new appears.
    // Of the group, whatever slashes a key of it is written with ("quitSnapshot//x",
    // "/quitSnapshot/x"), nothing stays that reads as a value: an oddly spelt key that never
    // read as one may stay in the file or go, as the settings' own rewriting has it.
    const auto inSnapshot = [](const QString& key) {
        const QString name = normalized(key);
        return name == QLatin1String("quitSnapshot") || name.startsWith(QLatin1String("quitSnapshot/"));
    };
    QVariantMap kept = read;
    kept.removeIf([&](QVariantMap::iterator entry) { return inSnapshot(entry.key()); });
    QVariantMap written = valuesOf(QString::fromStdString(file.string()));
    written.removeIf([&](QVariantMap::iterator entry) {
        if (!inSnapshot(entry.key())) return false;
        FuzzSupport::require(!entry.value().isValid() && read.contains(entry.key()), "the quit snapshot is taken out of the settings file");
        return true;
    });
    FuzzSupport::require(written == kept, "a written settings file keeps every other value");
    return 0;
}
