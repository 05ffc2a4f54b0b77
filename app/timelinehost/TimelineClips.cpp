#include "app/timelinehost/TimelineClips.h"

#include <algorithm>
#include <limits>

namespace TimelineClips {

namespace {

// The tag key, else the detected one.
std::optional<CamelotKey> key(const Track& track) {
    if (track.tags.key) return track.tags.key;
    return track.analysis ? track.analysis->detectedKey : std::nullopt;
}

}  // namespace

std::vector<TimelineClip> clips(const SetLayout& layout, const std::vector<Track>& tracks) {
    std::vector<TimelineClip> result;
    fill(result, layout, tracks);
    return result;
}

void fill(std::vector<TimelineClip>& into, const SetLayout& layout, const std::vector<Track>& tracks) {
    const double barDuration = SetLayout::barDuration(layout.bpm);
    const std::size_t count = std::min(layout.entries.size(), tracks.size());
    into.resize(count);
    // A track that cannot sound has an entry of no length: it shows nowhere, and the clips around
    // it pair up and take turns in the lanes as though it were not there.
    std::size_t sounded = 0;  // entries before this one that sound
    // The next entry that sounds (`none` for none), looked for again only once the loop reaches it.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::size_t next = SetLayout::nextSounding(layout.entries, 0).value_or(none);
    for (std::size_t i = 0; i < count; ++i) {
        const Track& track = tracks[i];
        if (next <= i) next = SetLayout::nextSounding(layout.entries, i).value_or(none);
        const bool hasNext = next < count;
        // Every member is assigned: what the clip held before was another entry's.
        TimelineClip& clip = into[i];
        clip.placed = layout.entries[i];
        if (hasNext)
            clip.next = layout.entries[next];
        else
            clip.next.reset();
        clip.barDuration = barDuration;
        clip.isFirst = sounded == 0;
        clip.lane = static_cast<int>(sounded % 2);
        if (clip.placed.sounds()) ++sounded;
        clip.title = QString::fromStdString(track.title());
        if (track.tags.artist)
            clip.artist = QString::fromStdString(*track.tags.artist);
        else
            clip.artist.reset();
        clip.key = key(track);
        clip.nextKey = hasNext ? key(tracks[next]) : std::nullopt;
        clip.bpm = track.analysis ? std::optional<double>(track.analysis->grid.bpm) : std::nullopt;
        clip.setBPM = layout.bpm;
        clip.energy = track.tags.energy ? track.tags.energy : track.analysis ? track.analysis->detectedEnergy : std::nullopt;
        clip.analysis = track.analysis;
        clip.isPending = track.status.isPending();
        if (track.status.kind == Track::Status::Kind::failed)
            clip.failure = QString::fromStdString(track.status.message);
        else
            clip.failure.reset();
    }
}

}  // namespace TimelineClips
