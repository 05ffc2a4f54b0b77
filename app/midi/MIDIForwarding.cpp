#include "app/midi/MIDIForwarding.h"

#include <exception>
#include <string_view>

Json MIDIForwarding::writeTable(const Table& table) {
    Json array = Json::array();
    for (const auto& [source, forwarding] : table) {
        array.push_back(source);
        array.push_back(forwarding);
    }
    return array;
}

namespace {

constexpr std::string_view tableKey = "forwarding table";

// The routes of the whole pairs of the array `json`. A pair that does not read is kept in
// `unread` when there is one, and otherwise its failure is thrown as it stands.
MIDIForwarding::Table readPairs(const Json& json, UnreadJson* unread) {
    MIDIForwarding::Table table;
    for (std::size_t i = 0; i + 1 < json.size(); i += 2) {
        try {
            // A source listed twice keeps its later route.
            table[JsonCoding::decodeAs<std::int32_t>(json[i], tableKey)] =
                JsonCoding::decodeAs<MIDIForwarding>(json[i + 1], tableKey);
        } catch (const std::exception&) {
            if (!unread) throw;
            unread->keepElement(json[i]);
            unread->keepElement(json[i + 1]);
        }
    }
    return table;
}

}  // namespace

MIDIForwarding::Table MIDIForwarding::readTable(const Json& json) {
    if (!json.is_array()) JsonCoding::throwWrongType(tableKey, "expected an array");
    if (json.size() % 2 != 0) JsonCoding::throwWrongType(tableKey, "expected alternating sources and routes, but the count is odd");
    return readPairs(json, nullptr);
}

MIDIForwarding::Table MIDIForwarding::readTableLeniently(const Json& json, UnreadJson& unread) {
    if (!json.is_array()) JsonCoding::throwWrongType(tableKey, "expected an array");
    Table table = readPairs(json, &unread);
    if (json.size() % 2 != 0) unread.keepElement(json.back());  // a source without its route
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
