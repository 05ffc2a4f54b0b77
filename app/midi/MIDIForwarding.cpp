#include "app/midi/MIDIForwarding.h"

Json MIDIForwarding::writeTable(const Table& table) {
    Json array = Json::array();
    for (const auto& [source, forwarding] : table) {
        array.push_back(source);
        array.push_back(forwarding);
    }
    return array;
}

MIDIForwarding::Table MIDIForwarding::readTable(const Json& json) {
    constexpr std::string_view key = "forwarding table";
    if (!json.is_array()) JsonCoding::throwWrongType(key, "expected an array");
    if (json.size() % 2 != 0) JsonCoding::throwWrongType(key, "expected alternating sources and routes, but the count is odd");
    Table table;
    for (std::size_t i = 0; i < json.size(); i += 2)
        table[JsonCoding::decodeAs<std::int32_t>(json[i], key)] = JsonCoding::decodeAs<MIDIForwarding>(json[i + 1], key);
    return table;
}

void to_json(Json& json, const MIDIForwarding& forwarding) {
    json = Json::object();
    json["destination"] = forwarding.destination;
    JsonCoding::putOptional(json, "quantize", forwarding.quantize);
}

void from_json(const Json& json, MIDIForwarding& forwarding) {
    forwarding.destination = JsonCoding::required<std::int32_t>(json, "destination");
    forwarding.quantize = JsonCoding::optional<MIDIQuantize>(json, "quantize");
}
