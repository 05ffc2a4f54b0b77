/*
 * Pins a line-by-line reader of an event stream. An event line only stores a name, and a data line
 * completes an event at once, without waiting for a blank line; the name is the state carried
 * between calls.
 */
#include "remote/ServerSentEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Sse = ServerSentEvents::Event;

// What one fresh reader gives for the lines, in order.
std::vector<Sse> eventsOf(const std::vector<std::string>& lines) {
    ServerSentEvents reader;
    std::vector<Sse> events;
    for (const std::string& line : lines)
        if (auto event = reader.read(line)) events.push_back(*event);
    return events;
}

}  // namespace

// At most one space after the colon is dropped, so two leave " x" and a tab stays. Field names are
// case-sensitive and need their colon. A blank line does not clear the name: data after it still
// belongs to "replaced". An empty name stays empty; only a missing one becomes "message".
TEST(ServerSentEvents, EachDataLineIsAnEvent) {
    struct Case { std::vector<std::string> lines; std::vector<Sse> events; };
    const Case cases[] = {
        {{"event: ready", "data: {}"}, {{"ready", "{}"}}},
        {{"event: ready", "data: {}", "data: {}"}, {{"ready", "{}"}, {"message", "{}"}}},
        {{"event:", "data:"}, {{"", ""}}},
        {{"event: a", "event: b", "data: x"}, {{"b", "x"}}},
        {{"data:x"}, {{"message", "x"}}},
        {{"data:  x"}, {{"message", " x"}}},
        {{"data:\tx"}, {{"message", "\tx"}}},
        {{"event:peer", "data:{\"present\":true}"}, {{"peer", "{\"present\":true}"}}},
        {{"Data: x", "DATA:x", "Event: e", "data"}, {}},
        {{"event: signal", ": a comment", "id: 7", "retry: 3000", "", "other: 1", "data: s"}, {{"signal", "s"}}},
        {{"event: replaced", "", "data: one", "data: two"}, {{"replaced", "one"}, {"message", "two"}}},
        {{""}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(eventsOf(c.lines), c.events) << ::testing::PrintToString(c.lines);
}

TEST(ServerSentEvents, KeepsTheNameUntilADataLine) {
    ServerSentEvents reader;
    EXPECT_EQ(reader.read("event: ready"), std::nullopt);
    EXPECT_EQ(reader.name, "ready");
    EXPECT_EQ(reader.read(": keep-alive"), std::nullopt);
    EXPECT_EQ(reader.name, "ready");
    EXPECT_EQ(reader.read("data: 1"), (Sse{"ready", "1"}));
    // The data line used up the name, so a further one would be a "message".
    EXPECT_EQ(reader.name, std::nullopt);
}
