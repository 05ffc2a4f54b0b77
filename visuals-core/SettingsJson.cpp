#include "visuals-core/SettingsJson.h"

namespace SettingsJson {

void requireObject(const Json& json) {
    if (!json.is_object()) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "visuals settings must be a JSON object");
}

void readKnob(const Json& object, std::string_view key, float& field) {
    if (auto number = JsonCoding::optional<float>(object, key)) field = *number;
}

}  // namespace SettingsJson
