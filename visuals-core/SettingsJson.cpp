#include "visuals-core/SettingsJson.h"

namespace SettingsJson {

void Unread::keep(std::string_view key, Json stored) { members_.push_back({std::string(key), std::move(stored), Json()}); }

void Unread::keepRoute(Json stored) { routes_.push_back(std::move(stored)); }

void Unread::settle(const Json& read) {
    for (Member& member : members_) member.readAs = read.value(member.key, Json());
}

void Unread::restore(Json& written) {
    std::erase_if(members_, [&](const Member& member) { return written.value(member.key, Json()) != member.readAs; });
    for (const Member& member : members_) written[member.key] = member.stored;
    if (routes_.empty()) return;
    Json& routes = written["routes"];
    for (const Json& route : routes_) routes.push_back(route);
}

void requireObject(const Json& json) {
    if (!json.is_object()) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "visuals settings must be a JSON object");
}

void readKnob(const Json& object, std::string_view key, float& field, Unread* unread) {
    readMember(object, key, unread, true, [&](const Json& value) { field = JsonCoding::decodeAs<float>(value, key); });
}

}  // namespace SettingsJson
