#pragma once

#include "config/JsonCoding.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a reader of a stored JSON record could not read, kept so that writing the record back
// keeps it: nothing a user stored is erased unseen by a program that does not understand it.
// One rule for every record the application stores (the visuals' settings, the MIDI mappings
// and forwarding table), at three sizes:
// - a member of an object record whose value did not read (its field keeps its default), with
//   what the record writes in its place: put back as long as the field still writes that, so
//   an edit of anything else keeps it, while the user's own change of that setting replaces it;
// - an element of a list (the record itself when it is an array, else one of its members, such
//   as a visual's "routes") that did not read: put back behind the readable ones;
// - a stored value that is no record at all (not JSON, JSON of another shape, nested beyond
//   `JsonCoding::maxDepth`, a value that is not data): kept whole as text, written back as the
//   member "unreadable" of an object record, or as the last element of an array record. An
//   object record read later keeps its "unreadable" member the same way, so the text survives
//   every later read and write.
class UnreadJson {
public:
    // A stored record: its JSON (null when it was no record at all) and what is kept of it.
    struct Read;

    // The member under which an object record keeps a stored value that was no record.
    static constexpr std::string_view wholeKey = "unreadable";

    // `text` read as a record of `shape` (`Json::value_t::object` or `array`). Text that is not
    // UTF-8 reads with U+FFFD in its place (`JsonCoding::validUtf8`). What is not JSON of that
    // shape gives a null record and is kept whole; an object's "unreadable" member is kept.
    static Read read(std::string_view text, Json::value_t shape);
    // A stored value that is no record at all (another type than the record's), as text.
    static Read whole(std::string text);

    // Keeps the stored value of member `key`.
    void keep(std::string_view key, Json stored);
    // Keeps an element of the list `list` (a member of the record; empty: the record itself).
    void keepElement(Json stored, std::string_view list = {});
    // Notes what the record read (`read`, its JSON) holds for each member kept: what it writes
    // while the field is not changed.
    void settle(const Json& read);
    // Puts what is kept into `written`, the JSON of the record as it stands now (`settle`
    // first); forgets the members whose field was changed.
    void restore(Json& written);

    // How many members, elements and whole values are kept.
    std::size_t count() const { return members_.size() + elements_.size() + (whole_ ? 1 : 0); }
    std::size_t elementCount() const { return elements_.size(); }
    bool keepsWhole() const { return whole_.has_value(); }

    bool operator==(const UnreadJson&) const = default;

private:
    struct Member {
        std::string key;
        Json stored;
        Json readAs;  // what the record writes in its place; null when it writes nothing
        bool operator==(const Member&) const = default;
    };
    struct Element {
        std::string list;
        Json stored;
        bool operator==(const Element&) const = default;
    };
    std::vector<Member> members_;
    std::vector<Element> elements_;
    std::optional<std::string> whole_;
};

struct UnreadJson::Read {
    Json record;
    UnreadJson unread;
};
