/*
 * Builds, applies and encodes the difference between two shows. Tempo and length are carried as
 * plain new values, while the track list is left to Splice, which is given Moving for handling
 * shifted tracks. The two tests in Moving check their sums for overflow, so move() can add
 * unchecked once canMove() has agreed to the same track and shift.
 */
#include "feed/ShowChange.h"

#include <tuple>

namespace {

// Old 8 with shift 4 matches now 12; a sum that does not fit 64 bits matches nothing.
bool movedBy(std::int64_t old, std::int64_t now, std::int64_t shift) {
    std::int64_t moved = 0;
    return !__builtin_add_overflow(old, shift, &moved) && moved == now;
}

bool fits(std::int64_t bar, std::int64_t shift) {
    std::int64_t moved = 0;
    return !__builtin_add_overflow(bar, shift, &moved);
}

}  // namespace

bool ShowChange::Moving::sameMoved(const ShowTrack& old, const ShowTrack& now, std::int64_t shift) {
    if (!movedBy(old.startBar, now.startBar, shift) || !movedBy(old.endBar, now.endBar, shift) ||
        !movedBy(old.bassBar, now.bassBar, shift) || old.sections.size() != now.sections.size())
        return false;
    // The equal section counts tested above keep i in range for both lists.
    for (std::size_t i = 0; i < old.sections.size(); ++i) {
        const ShowSection& a = old.sections[i];
        const ShowSection& b = now.sections[i];
        if (a.phase != b.phase || !movedBy(a.startBar, b.startBar, shift) || !movedBy(a.endBar, b.endBar, shift)) return false;
    }
    // None of these fields hold set bars, so they must be equal as they stand.
    return std::tie(old.id, old.title, old.artist, old.key, old.energy, old.kick) ==
           std::tie(now.id, now.title, now.artist, now.key, now.energy, now.kick);
}

bool ShowChange::Moving::canMove(const ShowTrack& track, std::int64_t shift) {
    if (!fits(track.startBar, shift) || !fits(track.endBar, shift) || !fits(track.bassBar, shift)) return false;
    for (const ShowSection& section : track.sections)
        if (!fits(section.startBar, shift) || !fits(section.endBar, shift)) return false;
    return true;
}

void ShowChange::Moving::move(ShowTrack& track, std::int64_t shift) {
    track.startBar += shift;
    track.endBar += shift;
    track.bassBar += shift;
    for (ShowSection& section : track.sections) {
        section.startBar += shift;
        section.endBar += shift;
    }
}

ShowChange ShowChange::between(const ShowTimeline& old, const ShowTimeline& now) {
    return {now.bpm, now.totalBars, Tracks::between(old.tracks, now.tracks, [](const ShowTrack& t) { return t.startBar; })};
}

bool ShowChange::applyTo(ShowTimeline& show) const {
    // The step that can refuse comes first, so a refusal leaves tempo and length untouched.
    if (!tracks.applyTo(show.tracks)) return false;
    show.bpm = bpm;
    show.totalBars = totalBars;
    return true;
}

void to_json(Json& json, const ShowChange& change) {
    json = Json::object();
    json["bpm"] = change.bpm;
    json["totalBars"] = change.totalBars;
    change.tracks.write(json, "tracks");
}

void from_json(const Json& json, ShowChange& change) {
    using JsonCoding::required;
    // The whole change is built before it is assigned, so a read that throws leaves the target as
    // it was.
    change = ShowChange{required<double>(json, "bpm"), required<std::int64_t>(json, "totalBars"), ShowChange::Tracks::read(json, "tracks")};
}
