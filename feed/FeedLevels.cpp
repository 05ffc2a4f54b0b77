/*
 * Converts the three band levels to a JSON object and back; both directions share the same keys,
 * and reading asks for all three as required.
 */
#include "feed/FeedLevels.h"

#include "feed/BodyJson.h"

void to_json(Json& json, const FeedLevels& levels) {
    json = Json::object();
    json["low"] = BodyJson::wireFloat(levels.low);
    json["mid"] = BodyJson::wireFloat(levels.mid);
    json["high"] = BodyJson::wireFloat(levels.high);
}

void from_json(const Json& json, FeedLevels& levels) {
    levels.low = JsonCoding::required<float>(json, "low");
    levels.mid = JsonCoding::required<float>(json, "mid");
    levels.high = JsonCoding::required<float>(json, "high");
}
