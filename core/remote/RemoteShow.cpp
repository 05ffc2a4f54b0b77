/*
 * Copies a show timeline into the form the phone gets and converts that form to and from JSON. The
 * ratings map is built from the set's files and joined to the timeline by track id.
 */
#include "remote/RemoteShow.h"

#include "tags/TagWriter.h"

RemoteShow::RemoteShow(const ShowTimeline& show, const Ratings& ratings) : bpm(show.bpm), totalBars(show.totalBars) {
    tracks.reserve(show.tracks.size());
    for (const ShowTrack& track : show.tracks) {
        const auto rated = ratings.find(track.id);
        // An entry of 0 stays a rating of 0; only a missing entry becomes nullopt.
        tracks.emplace_back(track, rated == ratings.end() ? std::nullopt : std::optional<std::int64_t>(rated->second));
    }
}

RemoteShow::Ratings RemoteShow::ratings(std::span<const RatedFile> tracks) {
    Ratings ratings;
    for (const RatedFile& track : tracks)
        if (TagWriter::canRate(track.file)) ratings[track.id] = track.rating.value_or(0);
    return ratings;
}

void to_json(Json& json, const RemoteShow& show) {
    json = Json::object();
    json["bpm"] = show.bpm;
    json["totalBars"] = show.totalBars;
    // Set before the loop, so a show without tracks still writes an array.
    json["tracks"] = Json::array();
    for (const RemoteTrack& track : show.tracks) json["tracks"].push_back(track);
}

void from_json(const Json& json, RemoteShow& show) {
    show.bpm = JsonCoding::required<double>(json, "bpm");
    show.totalBars = JsonCoding::required<std::int64_t>(json, "totalBars");
    show.tracks = JsonCoding::required<std::vector<RemoteTrack>>(json, "tracks");
}
