#pragma once

#include "config/JsonCoding.h"
#include "protocol/EngineRequest.h"

#include <cstdint>

// One frame from the application to the engine: a request and the number the engine copies
// into its reply. The application numbers the requests of one connection 1, 2, 3, …
//
// JSON: {"id":12,"request":{…}}.
struct EngineEnvelope {
    std::int64_t id = 0;
    EngineRequest request;

    bool operator==(const EngineEnvelope&) const = default;
};

void to_json(Json& json, const EngineEnvelope& envelope);
void from_json(const Json& json, EngineEnvelope& envelope);
