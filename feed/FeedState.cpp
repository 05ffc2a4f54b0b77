/*
 * Converts the play state to a JSON object and back. The flag and both times are required on
 * reading, while the levels are optional and go through the conversions of `FeedLevels`.
 */
#include "feed/FeedState.h"

void to_json(Json& json, const FeedState& state) {
    json = Json::object();
    json["isSounding"] = state.isSounding;
    json["currentTime"] = state.currentTime;
    json["hostTime"] = state.hostTime;
    JsonCoding::putOptional(json, "levels", state.levels);
}

void from_json(const Json& json, FeedState& state) {
    state.isSounding = JsonCoding::required<bool>(json, "isSounding");
    state.currentTime = JsonCoding::required<double>(json, "currentTime");
    state.hostTime = JsonCoding::required<double>(json, "hostTime");
    state.levels = JsonCoding::optional<FeedLevels>(json, "levels");
}
