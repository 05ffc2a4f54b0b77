/*
 * Finds a player in an engine snapshot by its id and converts the snapshot to and from JSON, where
 * the set and both players may be missing but the host time may not.
 */
#include "protocol/EngineState.h"

std::optional<EnginePlayerState> EngineState::player(const Uuid& id) const {
    // Presence is tested before the id is read, and the caller gets a copy that later snapshots do
    // not change.
    if (main && main->id == id) return main;
    if (monitor && monitor->id == id) return monitor;
    return std::nullopt;
}

void to_json(Json& json, const EngineState& state) {
    json = Json::object();
    JsonCoding::putOptional(json, "set", state.set);
    JsonCoding::putOptional(json, "main", state.main);
    JsonCoding::putOptional(json, "monitor", state.monitor);
    json["hostTime"] = state.hostTime;
}

void from_json(const Json& json, EngineState& state) {
    state.set = JsonCoding::optional<FileUrl>(json, "set");
    state.main = JsonCoding::optional<EnginePlayerState>(json, "main");
    state.monitor = JsonCoding::optional<EnginePlayerState>(json, "monitor");
    state.hostTime = JsonCoding::required<double>(json, "hostTime");
}
