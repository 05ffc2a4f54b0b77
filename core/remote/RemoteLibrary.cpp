/*
 * Writes and reads the library, leaving the form of each set to the conversions of `RemoteSet`.
 */
#include "remote/RemoteLibrary.h"

void to_json(Json& json, const RemoteLibrary& library) {
    json = Json::object();
    // Created up front so that an empty library still has the "sets" that reading requires.
    json["sets"] = Json::array();
    for (const RemoteSet& set : library.sets) json["sets"].push_back(set);
    JsonCoding::putOptional(json, "loaded", library.loaded);
}

void from_json(const Json& json, RemoteLibrary& library) {
    library.sets = JsonCoding::required<std::vector<RemoteSet>>(json, "sets");
    library.loaded = JsonCoding::optional<std::string>(json, "loaded");
}
