// The settings file as the program reads it at start: whatever the file holds, the user
// defaults either read it (every value as JSON reads it, kept through what the start does with
// it: typed reads, the mix settings, the quit snapshot taken out, a setting changed) or keep its
// bytes, exactly, beside it and write nothing over them; a later start finds what was written
// and makes no second copy.

#include "FuzzSupport.h"
#include "app/document/MixSettings.h"
#include "app/document/PlaybackRecovery.h"
#include "app/document/SettingsFile.h"
#include "app/document/UserDefaults.h"
#include "platform/Files.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const QString id = QStringLiteral("settings");
const QString changedKey = QStringLiteral("fuzzChanged");
const QString snapshotKey = QStringLiteral("quitSnapshot");

// The files of the scratch folder that belong to the settings file: itself and what is kept of it.
std::vector<fs::path> settingsFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(FuzzSupport::scratch().path()))
        if (entry.path().filename().string().starts_with(id.toStdString())) files.push_back(entry.path());
    return files;
}

// What the file holds when JSON reads it as settings: its members, or none when it is no
// settings file.
std::optional<QVariantMap> readable(std::string_view bytes) {
    if (qint64(bytes.size()) > SettingsFile::maxBytes) return std::nullopt;
    const QByteArray text(bytes.data(), qsizetype(bytes.size()));
    if (text.trimmed().isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    QVariantMap values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) values.insert(it.key(), SettingsFile::fromJson(it.value()));
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSupport::settingsInScratch();
    for (const fs::path& left : settingsFiles()) fs::remove_all(left);
    const std::string_view bytes = FuzzSupport::text(data, size);
    const fs::path file = FuzzSupport::scratch().write(id.toStdString() + ".json", bytes);
    const std::optional<QVariantMap> expected = readable(bytes);

    std::vector<UserDefaults::Problem> problems;
    {
        // What the start does with the file.
        UserDefaults defaults(id);
        const QVariantMap values = SettingsFile::open(defaults.fileName())->values();
        FuzzSupport::require(values == expected.value_or(QVariantMap()), "a settings file is read as JSON reads it, or not at all");
        for (auto it = values.begin(); it != values.end(); ++it) {
            (void)defaults.boolean(it.key());
            (void)defaults.string(it.key());
            (void)defaults.integer(it.key());
            (void)defaults.number(it.key());
            (void)defaults.data(it.key());
            (void)defaults.otherThanData(it.key());
        }
        MixSettings mix(defaults);
        (void)mix.swapBands();
        (void)QuitSnapshot::take(defaults);
        defaults.set(changedKey, true);
        problems = defaults.problems();
    }

    QVariantMap written = expected.value_or(QVariantMap());
    written.remove(snapshotKey);
    written.insert(changedKey, true);
    FuzzSupport::require(SettingsFile::read(QString::fromStdString(file.string())).values == written,
                         "what was read is written back with the change, every other value as it was");
    if (expected) {
        FuzzSupport::require(problems.empty() && settingsFiles().size() == 1, "a readable file is read where it is");
    } else {
        FuzzSupport::require(problems.size() == 1 && problems.front().kind == UserDefaults::Problem::Kind::unreadable,
                             "a file that cannot be read is said");
        const fs::path kept = problems.front().kept.toStdString();
        FuzzSupport::require(settingsFiles().size() == 2 && fs::exists(kept), "it is kept beside the settings file");
        FuzzSupport::require(Files::readAll(kept) == bytes, "it is kept byte for byte");
    }

    // The next start reads what was written, and keeps nothing more.
    const std::size_t files = settingsFiles().size();
    UserDefaults again(id);
    FuzzSupport::require(again.problems().empty() && again.boolean(changedKey) == true, "the next start reads the written file");
    FuzzSupport::require(settingsFiles().size() == files, "the next start makes no second copy");
    return 0;
}
