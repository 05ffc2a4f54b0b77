/*
 * Checks the shape of a settings record and reads single knobs into it.
 */
#include "visuals-core/SettingsJson.h"

namespace SettingsJson {

void requireObject(const Json& json) {
    if (!json.is_object()) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "visuals settings must be a JSON object");
}

void readKnob(const Json& object, std::string_view key, float& field, UnreadJson* unread) {
    // `true` lets a failure pass on when `unread` is null; `field` is assigned only after decoding
    // succeeds.
    readMember(object, key, unread, true, [&](const Json& value) { field = JsonCoding::decodeAs<float>(value, key); });
}

}  // namespace SettingsJson
