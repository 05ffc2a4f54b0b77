#pragma once

#include "config/JsonCoding.h"

// The loudness of the low, mid and high bands of the audio last heard.
struct FeedLevels {
    float low = 0;
    float mid = 0;
    float high = 0;

    bool operator==(const FeedLevels&) const = default;
};

void to_json(Json& json, const FeedLevels& levels);
void from_json(const Json& json, FeedLevels& levels);
