#include "app/document/ExportsUnderWay.h"

#include "config/JsonCoding.h"
#include "config/Uuid.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace ExportsUnderWay {
namespace {

// The flags and the notes of the exports under way. Never destroyed: the process's end may
// come through exit(), past the static objects' destructors.
struct UnderWay {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<std::atomic<bool>>> cancelled;
    std::vector<std::filesystem::path> notes;
};
UnderWay& underWay() {
    static auto* made = new UnderWay;
    return *made;
}

// A note is a few hundred bytes; anything much longer is no note of ours.
constexpr std::uintmax_t longestNote = 64 * 1024;

}  // namespace

void add(std::shared_ptr<std::atomic<bool>> cancelled) {
    std::lock_guard lock(underWay().mutex);
    underWay().cancelled.push_back(std::move(cancelled));
}

void remove(const std::shared_ptr<std::atomic<bool>>& cancelled) {
    {
        std::lock_guard lock(underWay().mutex);
        std::erase(underWay().cancelled, cancelled);
    }
    underWay().ended.notify_all();
}

void end(double seconds) {
    UnderWay& all = underWay();
    std::unique_lock lock(all.mutex);
    for (const auto& cancelled : all.cancelled) cancelled->store(true);
    if (all.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return all.cancelled.empty(); })) return;
    Files::Replacement::removeUnfinished();
    std::error_code ignored;
    for (const std::filesystem::path& note : all.notes) std::filesystem::remove(note, ignored);
    all.notes.clear();
}

std::filesystem::path notesFolder() { return Folders::applicationSupport() / "Ravelmint" / "exports"; }

Note::Note(const FileUrl& destination) {
    try {
        const std::filesystem::path folder = notesFolder();
        std::filesystem::create_directories(folder);
        Json json;
        json["destination"] = destination;
        const std::filesystem::path path = folder / (Uuid::random().text() + ".json");
        Files::createExclusive(path, JsonCoding::write(json));
        std::lock_guard lock(underWay().mutex);
        underWay().notes.push_back(path);
        path_ = path;
    } catch (const std::exception&) {
        // Without a note, only a process that dies mid-export leaves its temporary file behind.
    }
}

Note::~Note() {
    if (path_.empty()) return;
    std::lock_guard lock(underWay().mutex);
    // Not listed any more: removed at the process's end already.
    if (std::erase(underWay().notes, path_) == 0) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void removeAbandoned() {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(notesFolder(), error), end; !error && entry != end; entry.increment(error)) {
        const std::filesystem::path path = entry->path();
        std::error_code kind;
        if (path.extension() != ".json" || !entry->is_regular_file(kind) || entry->is_symlink(kind)) continue;
        bool stillHeld = false;
        try {
            if (entry->file_size() <= longestNote) {
                const Json json = JsonCoding::parse(Files::readAll(path));
                stillHeld = Files::removeAbandonedTemporaries(JsonCoding::required<FileUrl>(json, "destination").path()) > 0;
            }
        } catch (const std::exception&) {
            // Unreadable (cut short by a kill while it was written): nothing to go by.
        }
        std::error_code ignored;
        if (!stillHeld) std::filesystem::remove(path, ignored);
    }
}

}  // namespace ExportsUnderWay
