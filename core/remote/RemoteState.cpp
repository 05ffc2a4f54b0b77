/*
 * Converts the transport state to and from a JSON object; reading requires both members, so no
 * default replaces one.
 */
#include "remote/RemoteState.h"

void to_json(Json& json, const RemoteState& state) {
    json = Json::object();
    json["isPlaying"] = state.isPlaying;
    json["time"] = state.time;
}

void from_json(const Json& json, RemoteState& state) {
    state.isPlaying = JsonCoding::required<bool>(json, "isPlaying");
    state.time = JsonCoding::required<double>(json, "time");
}
