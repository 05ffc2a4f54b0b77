/*
 * Sorts a stored text into the JSON a reader can use and the leftovers it can't, then puts those
 * leftovers back when the record is written. The calls run in order: read, then keep and
 * keepElement for whatever the reader rejects, settle with the JSON of what was read, and finally
 * restore on the JSON about to be stored.
 */
#include "config/UnreadJson.h"

#include <utility>

UnreadJson::Read UnreadJson::read(std::string_view text, Json::value_t shape) {
    std::string valid = JsonCoding::validUtf8(text);
    Json parsed;
    try {
        parsed = JsonCoding::parse(valid);
    } catch (const JsonCoding::Failure&) {
        return whole(std::move(valid));
    }
    if (parsed.type() != shape) return whole(std::move(valid));
    Read read{std::move(parsed), {}};
    if (read.record.is_object())
        if (const Json* kept = JsonCoding::member(read.record, wholeKey)) read.unread.keep(wholeKey, *kept);
    return read;
}

UnreadJson::Read UnreadJson::whole(std::string text) {
    Read read;
    read.unread.whole_ = std::move(text);
    return read;
}

void UnreadJson::keep(std::string_view key, Json stored) { members_.push_back({std::string(key), std::move(stored), Json()}); }

void UnreadJson::keepElement(Json stored, std::string_view list) { elements_.push_back({std::string(list), std::move(stored)}); }

void UnreadJson::settle(const Json& read) {
    for (Member& member : members_) member.readAs = read.is_object() ? read.value(member.key, Json()) : Json();
}

void UnreadJson::restore(Json& written) {
    if (written.is_object()) {
        // A member stays only while the record still writes what settle noted. With stored "x" and
        // a default of 3, writing 3 brings "x" back, while writing 5 drops it for good. A field
        // that writes nothing is null on both sides and counts as unchanged.
        std::erase_if(members_, [&](const Member& member) { return written.value(member.key, Json()) != member.readAs; });
        for (const Member& member : members_) written[member.key] = member.stored;
    }
    for (const Element& element : elements_) {
        // Indexing a missing list creates it as null, and push_back turns null into an array, so
        // elements survive even when the record wrote no list.
        Json& list = element.list.empty() ? written : written[element.list];
        list.push_back(element.stored);
    }
    if (!whole_) return;
    if (written.is_array()) written.push_back(*whole_);
    else written[std::string(wholeKey)] = *whole_;
}
