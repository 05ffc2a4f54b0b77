/*
 * Looks up members of JSON objects and turns attribute maps into JSON objects.
 */
#include "orvex/JSONValue.h"

namespace Orvex {

const JSONValue* JSONValue::member(std::string_view key) const {
    const auto* object = asObject();
    if (!object) return nullptr;
    auto it = object->find(std::string(key));
    return it == object->end() ? nullptr : &it->second;
}

JSONValue::Object jsonObject(const ValueMap& attributes) {
    JSONValue::Object out;
    for (const auto& [key, value] : attributes) {
        if (const auto* s = value.asString()) {
            out.emplace(key, JSONValue(*s));
        } else if (const auto* n = value.asNumber()) {
            out.emplace(key, JSONValue(*n));
        } else {
            // Whatever is neither text nor number is taken for a Boolean, so a further value kind
            // would need its own branch above.
            out.emplace(key, JSONValue(*value.asBool()));
        }
    }
    return out;
}

}  // namespace Orvex
