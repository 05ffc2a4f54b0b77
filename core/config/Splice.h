#pragma once

#include "config/JsonCoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// How a list of items placed along the set (the entries of a layout, the tracks of a show)
// became another: `items` took the place of `removed` items from position `from` on, and every
// item after them moved by `shift` bars. A change of one track of a long set is a splice of a
// few items whatever the set's length, so it travels in place of the whole list.
//
// `Traits` says what moving means for the item type:
//   static bool sameMoved(const Item& old, const Item& now, std::int64_t shift): `now` is
//       `old` moved by `shift` bars, nothing else changed;
//   static bool canMove(const Item& item, std::int64_t shift): moving keeps every bar within
//       64 bits;
//   static void move(Item& item, std::int64_t shift).
template <typename Item, typename Traits>
struct Splice {
    std::int64_t from = 0;
    std::int64_t removed = 0;
    std::vector<Item> items;
    std::int64_t shift = 0;

    bool operator==(const Splice&) const = default;

    // True when applying changes nothing.
    bool empty() const { return removed == 0 && items.empty() && shift == 0; }

    // The splice that turns `old` into `now`: the common beginning, then the longest common end
    // whose items all moved by the bars its last item moved. Compares items, copies only those
    // in between.
    static Splice between(const std::vector<Item>& old, const std::vector<Item>& now,
                          std::int64_t (*start)(const Item&)) {
        const std::size_t common = std::min(old.size(), now.size());
        std::size_t front = 0;
        while (front < common && Traits::sameMoved(old[front], now[front], 0)) ++front;
        std::int64_t moved = 0;
        std::size_t back = 0;
        if (front < common) {
            // Bar values come from files and the wire: a difference that leaves 64 bits is no move.
            if (__builtin_sub_overflow(start(now.back()), start(old.back()), &moved)) moved = 0;
            while (back < common - front &&
                   Traits::sameMoved(old[old.size() - 1 - back], now[now.size() - 1 - back], moved))
                ++back;
        }
        if (back == 0) moved = 0;
        Splice splice;
        splice.from = static_cast<std::int64_t>(front);
        splice.removed = static_cast<std::int64_t>(old.size() - back - front);
        splice.items.assign(now.begin() + static_cast<std::ptrdiff_t>(front),
                            now.end() - static_cast<std::ptrdiff_t>(back));
        splice.shift = moved;
        return splice;
    }

    // Writes "from", "removed", the items under `itemsKey` and "shift" into the object `json`.
    void write(Json& json, const std::string& itemsKey) const {
        json["from"] = from;
        json["removed"] = removed;
        json[itemsKey] = items;
        json["shift"] = shift;
    }
    // Reads those keys, every one required; throws JsonCoding::Failure.
    static Splice read(const Json& json, const std::string& itemsKey) {
        using JsonCoding::required;
        return {required<std::int64_t>(json, "from"), required<std::int64_t>(json, "removed"),
                required<std::vector<Item>>(json, itemsKey), required<std::int64_t>(json, "shift")};
    }

    // Applies the splice to `list`; false, with `list` unchanged, when it does not fit (a
    // position outside the list, or a move beyond 64 bits).
    bool applyTo(std::vector<Item>& list) const {
        const auto size = static_cast<std::int64_t>(list.size());
        if (from < 0 || removed < 0 || from > size || removed > size - from) return false;
        const auto first = static_cast<std::size_t>(from);
        const auto last = static_cast<std::size_t>(from + removed);
        if (shift != 0)
            for (std::size_t i = last; i < list.size(); ++i)
                if (!Traits::canMove(list[i], shift)) return false;
        if (shift != 0)
            for (std::size_t i = last; i < list.size(); ++i) Traits::move(list[i], shift);
        const auto at = list.erase(list.begin() + static_cast<std::ptrdiff_t>(first),
                                   list.begin() + static_cast<std::ptrdiff_t>(last));
        list.insert(at, items.begin(), items.end());
        return true;
    }
};
