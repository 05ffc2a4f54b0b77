/*
 * Compares the new tracks with the set twice: once to find every duplicate, then against the set
 * alone to tell which of them only repeat another new track.
 */
#include "app/document/PendingImport.h"

#include "tags/DuplicateSongs.h"

namespace {

std::vector<DuplicateSongs::Song> songs(const std::vector<Track>& tracks) {
    std::vector<DuplicateSongs::Song> made;
    made.reserve(tracks.size());
    for (const Track& track : tracks) made.push_back({track.entry.file, track.tags});
    return made;
}

}  // namespace

std::optional<PendingImport> PendingImport::holding(std::vector<Track>& fresh, const std::vector<Track>& present,
                                                    std::optional<std::int64_t> index) {
    const std::vector<DuplicateSongs::Song> newSongs = songs(fresh);
    const std::vector<DuplicateSongs::Song> presentSongs = songs(present);
    const std::vector<std::size_t> duplicates = DuplicateSongs::indices(newSongs, presentSongs);
    if (duplicates.empty()) return std::nullopt;
    const DuplicateSongs::Catalog set(presentSongs);
    PendingImport pending;
    // With A in the set and A, B, B imported, positions 0 and 2 are duplicates and only the second
    // B is a repeat, so `inSet` gives 1.
    for (const std::size_t position : duplicates) {
        const Uuid id = fresh[position].id();
        pending.duplicates.insert(id);
        if (!set.contains(newSongs[position])) pending.repeats.insert(id);
    }
    // Moved last, since the loop still reads ids from `fresh`.
    pending.tracks = std::move(fresh);
    pending.index = index;
    return pending;
}
