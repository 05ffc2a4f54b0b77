/*
 * Builds checked tracks, looks up phase and kick by set bar, and maps tracks to and from JSON. The
 * constructor insists on a non-empty span with one kick value per bar, but from_json() fills the
 * fields without those checks. The lookups therefore rely on neither: phase() goes by the sections
 * alone, and kickAt() tests its index against the array.
 */
#include "feed/ShowTrack.h"

#include "feed/Precondition.h"
#include "feed/BodyJson.h"

ShowTrack::ShowTrack(Uuid id_, std::string title_, std::optional<std::string> artist_, std::optional<std::string> key_,
                     std::optional<std::int64_t> energy_, std::int64_t startBar_, std::int64_t endBar_,
                     std::int64_t bassBar_, std::vector<ShowSection> sections_, std::vector<float> kick_)
    : id(id_),
      title(std::move(title_)),
      artist(std::move(artist_)),
      key(std::move(key_)),
      energy(energy_),
      startBar(startBar_),
      endBar(endBar_),
      bassBar(bassBar_),
      sections(std::move(sections_)),
      kick(std::move(kick_)) {
    precondition(startBar < endBar, "a show track must start before it ends");
    // Placed after the order check, so the difference is positive before it turns unsigned; a
    // track over [16, 48) needs 32 values.
    precondition(kick.size() == static_cast<std::uint64_t>(endBar - startBar), "a show track needs one kick value per bar");
}

std::optional<ShowPhase> ShowTrack::phase(std::int64_t bar) const {
    // The track's own span is not consulted, and gaps are allowed: with sections [0, 16) and [24,
    // 32), bar 20 has no phase.
    for (const ShowSection& section : sections)
        if (section.startBar <= bar && bar < section.endBar) return section.phase;
    return std::nullopt;
}

float ShowTrack::kickAt(std::int64_t bar) const {
    if (bar < startBar || bar >= endBar) return 0;
    // A track read from the wire may carry fewer kick values than bars.
    const auto index = static_cast<std::uint64_t>(bar) - static_cast<std::uint64_t>(startBar);
    // The bar is at least startBar here, so the unsigned difference is the true distance even
    // across zero: startBar -4 and bar 2 give index 6.
    return index < kick.size() ? kick[index] : 0.0f;
}

void to_json(Json& json, const ShowTrack& track) {
    json = Json::object();
    json["id"] = track.id;
    json["title"] = track.title;
    JsonCoding::putOptional(json, "artist", track.artist);
    JsonCoding::putOptional(json, "key", track.key);
    JsonCoding::putOptional(json, "energy", track.energy);
    json["startBar"] = track.startBar;
    json["endBar"] = track.endBar;
    json["bassBar"] = track.bassBar;
    json["sections"] = track.sections;
    json["kick"] = BodyJson::wireFloats(track.kick);
}

// Overwrites the track field by field, so a read that throws leaves it partly filled.
void from_json(const Json& json, ShowTrack& track) {
    track.id = JsonCoding::required<Uuid>(json, "id");
    track.title = JsonCoding::required<std::string>(json, "title");
    track.artist = JsonCoding::optional<std::string>(json, "artist");
    track.key = JsonCoding::optional<std::string>(json, "key");
    track.energy = JsonCoding::optional<std::int64_t>(json, "energy");
    track.startBar = JsonCoding::required<std::int64_t>(json, "startBar");
    track.endBar = JsonCoding::required<std::int64_t>(json, "endBar");
    track.bassBar = JsonCoding::required<std::int64_t>(json, "bassBar");
    track.sections = JsonCoding::required<std::vector<ShowSection>>(json, "sections");
    track.kick = JsonCoding::required<std::vector<float>>(json, "kick");
}
