#include "app/timelinehost/TimelineClips.h"

#include <algorithm>

namespace TimelineClips {

namespace {

// The tag key, else the detected one.
std::optional<CamelotKey> key(const Track& track) {
    if (track.tags.key) return track.tags.key;
    return track.analysis ? track.analysis->detectedKey : std::nullopt;
}

}  // namespace

std::vector<TimelineClip> clips(const SetLayout& layout, const std::vector<Track>& tracks) {
    const double barDuration = SetLayout::barDuration(layout.bpm);
    const std::size_t count = std::min(layout.entries.size(), tracks.size());
    // A track that cannot sound has an entry of no length: it shows nowhere, and the clips around
    // it pair up and take turns in the lanes as though it were not there.
    const auto sounds = [&](std::size_t i) { return layout.entries[i].lengthBars() > 0; };
    std::vector<std::size_t> following(count, count);  // the next entry that sounds, count for none
    for (std::size_t i = count; i-- > 1;) following[i - 1] = sounds(i) ? i : following[i];
    std::vector<TimelineClip> result;
    result.reserve(count);
    std::size_t sounded = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Track& track = tracks[i];
        const std::size_t next = following[i];
        const bool hasNext = next < count;
        TimelineClip clip;
        clip.placed = layout.entries[i];
        if (hasNext) clip.next = layout.entries[next];
        clip.barDuration = barDuration;
        clip.isFirst = sounded == 0;
        clip.lane = static_cast<int>(sounded % 2);
        if (sounds(i)) ++sounded;
        clip.title = QString::fromStdString(track.title());
        if (track.tags.artist) clip.artist = QString::fromStdString(*track.tags.artist);
        clip.key = key(track);
        if (hasNext) clip.nextKey = key(tracks[next]);
        if (track.analysis) clip.bpm = track.analysis->grid.bpm;
        clip.setBPM = layout.bpm;
        clip.energy = track.tags.energy ? track.tags.energy : track.analysis ? track.analysis->detectedEnergy : std::nullopt;
        clip.analysis = track.analysis;
        clip.isPending = track.status.isPending();
        if (track.status.kind == Track::Status::Kind::failed) clip.failure = QString::fromStdString(track.status.message);
        result.push_back(std::move(clip));
    }
    return result;
}

}  // namespace TimelineClips
