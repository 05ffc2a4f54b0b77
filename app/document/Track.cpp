/*
 * Builds tracks and picks, value by value, which source ordering and display use.
 */
#include "app/document/Track.h"

#include <filesystem>

Track Track::reading(SetEntry entry) {
    Track track;
    track.entry = std::move(entry);
    return track;
}

SetOrder::Item Track::orderItem() const {
    SetOrder::Item item;
    item.key = tags.key ? tags.key : (analysis ? analysis->detectedKey : std::nullopt);
    item.energy = tags.energy ? tags.energy : (analysis ? analysis->detectedEnergy : std::nullopt);
    // A grid at 128 wins over a tag of 127.
    item.bpm = analysis ? std::optional<double>(analysis->grid.bpm) : tags.bpm;
    return item;
}

std::string Track::title() const {
    // A tag title that is present but empty is returned as it is.
    if (tags.title) return *tags.title;
    return std::filesystem::path(entry.file.lastPathComponent()).stem().string();
}
