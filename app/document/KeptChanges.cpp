#include "app/document/KeptChanges.h"

#include "platform/Files.h"
#include "platform/Folders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace KeptChanges {

namespace {

constexpr const char* noteName = "kept-changes.json";
// A note holds a few sentences for each set kept; one longer was not written by this program.
constexpr std::uintmax_t longestNote = 1 << 20;
constexpr qsizetype mostSaid = 200;

std::mutex& noting() {
    static auto* made = new std::mutex;  // never destroyed: the end of a run may note past main
    return *made;
}

// What the note at `file` says; nothing when there is none or it is no note.
std::vector<Said> read(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > longestNote) return {};
    std::string bytes;
    try {
        bytes = Files::readAll(file);
    } catch (const Files::Failure&) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
    std::vector<Said> said;
    for (const QJsonValue& each : document.array()) {
        const QJsonObject entry = each.toObject();
        const QString title = entry.value(QStringLiteral("title")).toString();
        const QString message = entry.value(QStringLiteral("message")).toString();
        if (title.isEmpty() && message.isEmpty()) continue;
        said.push_back({title, message});
        if (qsizetype(said.size()) == mostSaid) break;
    }
    return said;
}

}  // namespace

Places Places::standard() {
    Places places;
    places.folders.push_back(Folders::applicationSupport() / "Ravelmint");
    try {
        places.folders.push_back(Folders::runtime() / "Ravelmint");
    } catch (const std::exception&) {
        // No private runtime folder: the data folder alone.
    }
    return places;
}

void record(const Said& said, const Places& places) {
    const std::lock_guard lock(noting());
    for (const fs::path& folder : places.folders) {
        const fs::path file = folder / noteName;
        std::vector<Said> all = read(file);
        all.push_back(said);
        QJsonArray entries;
        for (const Said& each : all)
            entries.append(QJsonObject{{QStringLiteral("title"), each.title}, {QStringLiteral("message"), each.message}});
        try {
            std::error_code error;
            fs::create_directories(folder, error);
            Files::writeAtomically(file, QJsonDocument(entries).toJson().toStdString(), std::nullopt, std::nullopt, 0600);
            return;
        } catch (const Files::Failure&) {
            // This folder cannot take it (its disk full): the next one.
        }
    }
}

std::vector<Said> take(const Places& places) {
    const std::lock_guard lock(noting());
    std::vector<Said> all;
    for (const fs::path& folder : places.folders) {
        const fs::path file = folder / noteName;
        for (Said& said : read(file)) all.push_back(std::move(said));
        std::error_code error;
        fs::remove(file, error);
    }
    return all;
}

}  // namespace KeptChanges
