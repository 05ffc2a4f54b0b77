/*
 * Finds the tracks sounding at a bar and the one that leads, and maps a show to and from JSON.
 * leadingTrack() searches the result of tracksAt(), whose list order decides between overlapping
 * tracks.
 */
#include "feed/ShowTimeline.h"

#include "feed/Precondition.h"

ShowTimeline::ShowTimeline(double bpm_, std::int64_t totalBars_, std::vector<ShowTrack> tracks_)
    : bpm(bpm_), totalBars(totalBars_), tracks(std::move(tracks_)) {
    precondition(bpm > 0, "a show's tempo must be above 0");
}

std::vector<const ShowTrack*> ShowTimeline::tracksAt(std::int64_t bar) const {
    std::vector<const ShowTrack*> sounding;
    // Each track is tested, so the list need not be sorted by bar.
    for (const ShowTrack& track : tracks)
        if (track.startBar <= bar && bar < track.endBar) sounding.push_back(&track);
    return sounding;
}

const ShowTrack* ShowTimeline::leadingTrack(std::int64_t bar) const {
    const std::vector<const ShowTrack*> sounding = tracksAt(bar);
    // With A over [0, 32) and bass bar 0, and B over [24, 64) and bass bar 28, A leads at bar 26
    // and B at bar 28.
    for (auto it = sounding.rbegin(); it != sounding.rend(); ++it)
        if ((*it)->bassBar <= bar) return *it;
    return sounding.empty() ? nullptr : sounding.front();
}

void to_json(Json& json, const ShowTimeline& timeline) {
    json = Json::object();
    json["bpm"] = timeline.bpm;
    json["totalBars"] = timeline.totalBars;
    json["tracks"] = timeline.tracks;
}

void from_json(const Json& json, ShowTimeline& timeline) {
    timeline.bpm = JsonCoding::required<double>(json, "bpm");
    timeline.totalBars = JsonCoding::required<std::int64_t>(json, "totalBars");
    timeline.tracks = JsonCoding::required<std::vector<ShowTrack>>(json, "tracks");
}
