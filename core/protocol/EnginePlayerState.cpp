/*
 * Computes the bar a player has reached from a snapshot that may be some time old, and converts
 * the snapshot to and from JSON.
 */
#include "protocol/EnginePlayerState.h"

std::optional<double> EnginePlayerState::bar(double now, double readAt) const {
    if (!bpm) return std::nullopt;
    // A stopped or holding player stays where it was read, so time is added only while it sounds
    // and does not hold.
    const double elapsed = isSounding && !isHolding ? now - readAt : 0.0;
    // At 120 bpm a bar lasts 2 seconds, so a currentTime of 7 with 1 second elapsed gives bar 4.0.
    return (currentTime + elapsed) / (240.0 / *bpm);
}

void to_json(Json& json, const EnginePlayerState& state) {
    json = Json::object();
    json["id"] = state.id;
    json["isPlaying"] = state.isPlaying;
    json["isSounding"] = state.isSounding;
    json["currentTime"] = state.currentTime;
    JsonCoding::putOptional(json, "bpm", state.bpm);
    JsonCoding::putOptional(json, "pendingMove", state.pendingMove);
    if (state.isHolding) json["isHolding"] = true;
}

void from_json(const Json& json, EnginePlayerState& state) {
    state.id = JsonCoding::required<Uuid>(json, "id");
    state.isPlaying = JsonCoding::required<bool>(json, "isPlaying");
    state.isSounding = JsonCoding::required<bool>(json, "isSounding");
    state.currentTime = JsonCoding::required<double>(json, "currentTime");
    state.bpm = JsonCoding::optional<double>(json, "bpm");
    state.pendingMove = JsonCoding::optional<double>(json, "pendingMove");
    // The key is missing unless the player holds, so absence reads as false.
    state.isHolding = JsonCoding::optional<bool>(json, "isHolding").value_or(false);
}
