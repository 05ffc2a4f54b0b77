/*
 * Checks how slots and their groups turn into JSON and back, and how they compare and hash. Tables
 * pair values with exact text, and a loop takes each row through JsonCoding::write, readSlot or
 * both. Accepted and refused texts go through the same readSlot, so together they mark the border
 * of what the reader takes. The last test uses the round trip to get an equal slot that was built
 * separately.
 */
#include "app/visuals/VisualsSlot.h"
#include "feed/BodyJson.h"
#include "fixtures/JsonRefusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

namespace {

using Group = VisualsGroup;

VisualsSlot readSlot(const char* text) { return JsonCoding::parse(text).get<VisualsSlot>(); }

}  // namespace

TEST(VisualsGroupTest, NamesAndSlotCountsFollowTheCaseOrder) {
    struct Row {
        Group group;
        const char* rawValue;
        std::int64_t slotCount;
    };
    const Row rows[] = {{Group::space, "space", 8}, {Group::look, "look", 7}, {Group::form, "form", 10}};
    // The loop indexes allCases by row, so a difference in length has to stop the test here.
    ASSERT_EQ(Group::allCases.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(Group::allCases[i], rows[i].group) << i;
        EXPECT_EQ(rows[i].group.rawValue(), rows[i].rawValue);
        EXPECT_EQ(Group::fromRawValue(rows[i].rawValue), rows[i].group);
        EXPECT_EQ(rows[i].group.slotCount(), rows[i].slotCount) << rows[i].rawValue;
        EXPECT_EQ(JsonCoding::write(Json(rows[i].group)), std::string("\"") + rows[i].rawValue + "\"");
    }
    // Names match exactly, including case and length. The last one, "motion", is a kind of slot
    // but no group.
    for (const char* other : {"Space", "", "spaces", "motion"}) EXPECT_EQ(Group::fromRawValue(other), std::nullopt) << other;
}

TEST(VisualsSlotTest, WritesTheCaseNameWithItsUnlabeledPayload) {
    struct Row {
        VisualsSlot slot;
        const char* json;
    };
    // _0 and _1 are the positions of the payload's values. A slot without payload still writes an
    // empty object.
    const Row rows[] = {
        {VisualsSlot::intensity(), R"({"intensity":{}})"},
        {VisualsSlot::knob(Group::look, 4), R"({"knob":{"_0":"look","_1":4}})"},
        {VisualsSlot::knob(Group::form, 10), R"({"knob":{"_0":"form","_1":10}})"},
        {VisualsSlot::motion(3), R"({"motion":{"_0":3}})"},
    };
    for (const Row& row : rows) {
        // The text is compared as a whole, so key order and spacing count when writing.
        EXPECT_EQ(JsonCoding::write(Json(row.slot)), row.json);
        EXPECT_EQ(readSlot(row.json), row.slot) << row.json;
    }
}

TEST(VisualsSlotTest, ReadsNumbersWithoutLimitsAndIgnoresWhatNamesNoCase) {
    struct Row {
        const char* json;
        VisualsSlot slot;
    };
    // 99 exceeds the 8 slots of space and is still kept. 2.0 is whole and reads as 2, keys may
    // come in either order, and extra keys are skipped both beside the case and inside its
    // payload.
    const Row rows[] = {
        {R"({"motion":{"_0":0}})", VisualsSlot::motion(0)},
        {R"({"knob":{"_0":"space","_1":99}})", VisualsSlot::knob(Group::space, 99)},
        {R"({"knob":{"_1":2.0,"_0":"look"}})", VisualsSlot::knob(Group::look, 2)},
        {R"({"intensity":{"_0":5,"x":[]}})", VisualsSlot::intensity()},
        {R"({"x":1,"motion":{"_0":-2,"_1":"y"}})", VisualsSlot::motion(-2)},
    };
    for (const Row& row : rows) EXPECT_EQ(readSlot(row.json), row.slot) << row.json;
}

TEST(VisualsSlotTest, RefusesWhatIsNoSlot) {
    struct Row {
        const char* json;
        const char* message;  // the failure's text, when the case fixes one
    };
    // The rows hold pointers into this string, so it must outlive them.
    const std::string keys(BodyJson::invalidNumberOfKeys);
    // The key message is expected when the number of known case names is not one: none in {}, two
    // with knob and motion together, and none for "Knob", whose capital makes it unknown. A null
    // message accepts any refusal text.
    const Row rows[] = {
        {"{}", keys.c_str()},
        {R"({"knob":{"_0":"space","_1":1},"motion":{"_0":1}})", keys.c_str()},
        {R"({"Knob":{"_0":"space","_1":1}})", keys.c_str()},
        {R"({"knob":{"_0":"depth","_1":1}})", nullptr},
        {R"({"knob":{"_0":"Look","_1":1}})", nullptr},
        {R"({"knob":{"_0":"look"}})", nullptr},
        {R"({"knob":{"_0":"look","_1":1.5}})", nullptr},
        {R"({"knob":{"_0":3,"_1":1}})", nullptr},
        {R"({"motion":{}})", nullptr},
        {R"({"motion":{"_0":"1"}})", nullptr},
        {R"({"motion":{"_0":1e30}})", nullptr},
        {R"({"intensity":1})", nullptr},
        {R"({"intensity":null})", nullptr},
        {"[]", nullptr},
        {"\"intensity\"", nullptr},
    };
    for (const Row& row : rows) expectJsonRefusal([&] { readSlot(row.json); }, row.json, row.message);
}

TEST(VisualsSlotTest, EqualSlotsHashAlikeAndPayloadsTellSlotsApart) {
    // The entries differ in one part at a time: the same number in another group, the same group
    // with another number, and the same number under another case.
    const VisualsSlot distinct[] = {VisualsSlot::intensity(),          VisualsSlot::knob(Group::space, 1),
                                 VisualsSlot::knob(Group::look, 1), VisualsSlot::knob(Group::look, 2),
                                 VisualsSlot::motion(1),            VisualsSlot::motion(2)};
    std::unordered_set<VisualsSlot> set(std::begin(distinct), std::end(distinct));
    // A set merges only equal slots, so a size of 6 shows that no two are equal, even if hashes
    // should collide.
    EXPECT_EQ(set.size(), std::size(distinct));
    for (const VisualsSlot& slot : distinct) {
        EXPECT_EQ(std::hash<VisualsSlot>{}(slot), std::hash<VisualsSlot>{}(readSlot(JsonCoding::write(Json(slot)).c_str())));
        EXPECT_EQ(std::count(std::begin(distinct), std::end(distinct), slot), 1);
    }
    EXPECT_NE(VisualsSlot::knob(Group::space, 1), VisualsSlot::motion(1));
}
