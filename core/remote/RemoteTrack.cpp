/*
 * Copies the show track's fields, adds a rating its caller has already looked up, and converts the
 * result to and from JSON.
 */
#include "remote/RemoteTrack.h"

RemoteTrack::RemoteTrack(const ShowTrack& track, std::optional<std::int64_t> rating_)
    : id(track.id),
      title(track.title),
      artist(track.artist),
      key(track.key),
      startBar(track.startBar),
      endBar(track.endBar),
      bassBar(track.bassBar),
      rating(rating_) {}

void to_json(Json& json, const RemoteTrack& track) {
    json = Json::object();
    json["id"] = track.id;
    json["title"] = track.title;
    JsonCoding::putOptional(json, "artist", track.artist);
    JsonCoding::putOptional(json, "key", track.key);
    json["startBar"] = track.startBar;
    json["endBar"] = track.endBar;
    json["bassBar"] = track.bassBar;
    // A rating of 0 is present and gets written; only nullopt leaves the member out, which keeps
    // an unrated file apart from one that cannot be rated.
    JsonCoding::putOptional(json, "rating", track.rating);
}

void from_json(const Json& json, RemoteTrack& track) {
    track.id = JsonCoding::required<Uuid>(json, "id");
    track.title = JsonCoding::required<std::string>(json, "title");
    // Read as optional because to_json may have left the member out.
    track.artist = JsonCoding::optional<std::string>(json, "artist");
    track.key = JsonCoding::optional<std::string>(json, "key");
    track.startBar = JsonCoding::required<std::int64_t>(json, "startBar");
    track.endBar = JsonCoding::required<std::int64_t>(json, "endBar");
    track.bassBar = JsonCoding::required<std::int64_t>(json, "bassBar");
    track.rating = JsonCoding::optional<std::int64_t>(json, "rating");
}
