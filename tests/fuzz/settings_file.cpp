// The settings file: a JSON object of typed values that the user defaults read through
// QSettings, what the application reads from it (typed values, the mix settings, the quit
// snapshot stored as data), and the file written back after a change, which must keep every
// value that was read.

#include "FuzzSupport.h"
#include "app/document/MixSettings.h"
#include "app/document/PlaybackRecovery.h"
#include "app/document/UserDefaults.h"

#include <QSettings>

#include <cstdlib>

namespace {

// Every value of the file at `path`, read as the user defaults read it.
QVariantMap valuesOf(const QString& path) {
    QSettings settings(path, UserDefaults::jsonFormat());
    QVariantMap values;
    for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        ::setenv("XDG_CONFIG_HOME", FuzzSupport::scratch().path().c_str(), 1);
        return true;
    }();
    (void)configured;
    // QSettings keeps what it read of a file name; every run reads a name of its own.
    static std::uint64_t run = 0;
    const QString id = QStringLiteral("settings-%1").arg(++run);
    const auto file = FuzzSupport::scratch().write(id.toStdString() + ".json", FuzzSupport::text(data, size));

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
        (void)QuitSnapshot::take(defaults);
        defaults.set(QStringLiteral("quitSnapshot"), read.value(QStringLiteral("quitSnapshot")));
    }
    if (!read.isEmpty()) {
        const QVariantMap written = valuesOf(QString::fromStdString(file.string()));
        FuzzSupport::require(written == read, "a written settings file keeps every value");
    }
    std::filesystem::remove(file);
    return 0;
}
