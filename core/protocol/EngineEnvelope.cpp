/*
 * Turns a request frame into a JSON object with an id and a request, and reads both back as
 * required fields.
 */
#include "protocol/EngineEnvelope.h"

void to_json(Json& json, const EngineEnvelope& envelope) {
    json = Json::object();
    json["id"] = envelope.id;
    json["request"] = envelope.request;
}

void from_json(const Json& json, EngineEnvelope& envelope) {
    envelope.id = JsonCoding::required<std::int64_t>(json, "id");
    envelope.request = JsonCoding::required<EngineRequest>(json, "request");
}
