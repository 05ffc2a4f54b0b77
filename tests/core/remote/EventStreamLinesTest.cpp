/*
 * Checks that text arriving in arbitrary chunks is split into the same lines wherever the cuts
 * fall, and that overlong lines are refused. Chunks go through feed in order, then finish hands
 * over a last line that had no break.
 */
#include "remote/EventStreamLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Every line of the chunks, then the unfinished last one.
Lines linesOf(const std::vector<std::string>& chunks, std::size_t limit = EventStreamLines::defaultLimit) {
    EventStreamLines splitter(limit);
    Lines lines;
    // Each view is copied into a string, so the result does not depend on the splitter's buffer.
    for (const std::string& chunk : chunks) splitter.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); });
    // The prefix tells "x" without a break from "x\n".
    if (auto last = splitter.finish()) lines.push_back("(unfinished) " + *last);
    return lines;
}

}  // namespace

TEST(EventStreamLines, SplitsAtEveryKindOfBreak) {
    struct Case { std::vector<std::string> chunks; Lines lines; };
    const Case cases[] = {
        {{"event: ready\ndata: {}\n\n"}, {"event: ready", "data: {}", ""}},
        {{"a\r\nb\rc\nd"}, {"a", "b", "c", "(unfinished) d"}},
        {{"a\r", "\nb\n"}, {"a", "b"}},                      // CRLF split across chunks: one break
        {{"a\r", "", "\nb\n"}, {"a", "b"}},                  // also with an empty chunk between
        {{"a\r", "\r\n"}, {"a", ""}},
        {{"a\n", "\nb\n"}, {"a", "", "b"}},
        {{"da", "ta: x", "\r\n"}, {"data: x"}},
        {{"\r\n\r\n"}, {"", ""}},
        {{"x"}, {"(unfinished) x"}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(linesOf(c.chunks), c.lines) << ::testing::PrintToString(c.chunks);
}

TEST(EventStreamLines, RefusesALineLongerThanTheLimit) {
    // The break does not count towards the limit, so five characters pass, even in two pieces.
    EXPECT_EQ(linesOf({"12345\n", "1234", "5\n"}, 5), (Lines{"12345", "12345"}));
    EXPECT_THROW(linesOf({"123456\n"}, 5), EventStreamLines::Failure);
    // Length adds up across chunks: 3 + 3 exceeds 5.
    EXPECT_THROW(linesOf({"123", "456"}, 5), EventStreamLines::Failure);
    EXPECT_THROW(linesOf({std::string(2 << 20, 'x')}), EventStreamLines::Failure);
}
