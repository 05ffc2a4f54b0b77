#include "remote/RemoteQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Tracks named by one letter, so a case reads like the set it describes.
struct Letters {
    std::map<char, Uuid> ids;

    Uuid operator()(char name) {
        auto [found, added] = ids.try_emplace(name, Uuid{});
        if (added) found->second = Uuid::random();
        return found->second;
    }
    std::vector<Uuid> order(const std::string& names) {
        std::vector<Uuid> result;
        for (char name : names) result.push_back((*this)(name));
        return result;
    }
    std::set<Uuid> set(const std::string& names) {
        const auto listed = order(names);
        return {listed.begin(), listed.end()};
    }
    std::string names(const std::vector<Uuid>& order) {
        std::string result;
        for (const Uuid& id : order)
            for (const auto& [name, known] : ids)
                if (known == id) result += name;
        return result;
    }
};

// What the remote control does with a destination: the set document's move of one track in
// front of the track at that position (the end without one), which changes nothing when that
// track is the moved one itself.
std::vector<Uuid> moved(std::vector<Uuid> order, const Uuid& track, std::size_t position) {
    const std::optional<Uuid> before = position < order.size() ? std::optional(order[position]) : std::nullopt;
    if (before == track) return order;
    order.erase(std::find(order.begin(), order.end(), track));
    const auto at = before ? std::find(order.begin(), order.end(), *before) : order.end();
    order.insert(at, track);
    return order;
}

}  // namespace

TEST(RemoteQueue, RequestsLineUpBehindTheSoundingTrack) {
    // A B C D E with B sounding, from an empty queue.
    Letters t;
    RemoteQueue queue;
    std::vector<Uuid> order = t.order("ABCDE");
    const std::set<Uuid> sounding = t.set("B");
    struct Step { char queued; std::optional<std::size_t> destination; std::string set; std::string waiting; };
    const Step steps[] = {
        {'D', 2, "ABDCE", "D"},
        {'E', 3, "ABDEC", "DE"},
        {'A', 4, "BDEAC", "ADE"},  // already played: it still comes next
        {'E', 2, "BDEAC", "DE"},   // its own place: nothing moves, A is forgotten
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("queue ") + step.queued);
        const auto destination = queue.destination(t(step.queued), order, sounding);
        EXPECT_EQ(destination, step.destination);
        if (destination) order = moved(order, t(step.queued), *destination);
        EXPECT_EQ(t.names(order), step.set);
        EXPECT_EQ(queue.waiting, t.set(step.waiting));
    }
}

TEST(RemoteQueue, WhereTheTrackGoes) {
    struct Case {
        const char* name;
        std::string order;
        std::string sounding;
        std::string waitingBefore;
        char queued;
        std::optional<std::size_t> destination;
        std::string waitingAfter;
    };
    const Case cases[] = {
        {"the sounding track", "ABCDE", "B", "D", 'B', std::nullopt, "D"},
        {"nothing sounds", "ABCDE", "", "D", 'C', std::nullopt, "D"},
        {"empty set", "", "", "D", 'C', std::nullopt, "D"},
        {"sounding track of another set", "ABCDE", "X", "", 'C', std::nullopt, ""},
        {"two sounding: behind the later", "ABCDE", "AB", "", 'E', 2, "E"},
        {"the last track sounds: the end", "ABCDE", "E", "C", 'B', 5, "B"},
        {"already directly behind", "ABCDE", "B", "", 'C', 2, "C"},
        {"a waiting track moved away is forgotten", "ABCDE", "A", "D", 'E', 1, "E"},
        {"a track not waiting breaks the run", "ABCDE", "A", "BD", 'E', 2, "BE"},
        {"ids of another set fall out", "ABCDE", "A", "XB", 'D', 2, "BD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Letters t;
        RemoteQueue queue;
        queue.waiting = t.set(c.waitingBefore);
        EXPECT_EQ(queue.destination(t(c.queued), t.order(c.order), t.set(c.sounding)), c.destination);
        EXPECT_EQ(queue.waiting, t.set(c.waitingAfter));
    }
}
