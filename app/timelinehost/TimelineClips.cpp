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
    std::vector<TimelineClip> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Track& track = tracks[i];
        const bool hasNext = i + 1 < count;
        TimelineClip clip;
        clip.placed = layout.entries[i];
        if (hasNext) clip.next = layout.entries[i + 1];
        clip.barDuration = barDuration;
        clip.isFirst = i == 0;
        clip.lane = static_cast<int>(i % 2);
        clip.title = QString::fromStdString(track.title());
        if (track.tags.artist) clip.artist = QString::fromStdString(*track.tags.artist);
        clip.key = key(track);
        if (hasNext) clip.nextKey = key(tracks[i + 1]);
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
