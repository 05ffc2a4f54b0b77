#include "config/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using JsonCoding::Failure;

TEST(JsonCoding, CaseObjects) {
    EXPECT_EQ(JsonCoding::write(JsonCoding::caseObject("hello")), R"({"hello":{}})");
    Json player = JsonCoding::caseObject("player", JsonCoding::unlabeled({"ID", JsonCoding::caseObject("pause")}));
    EXPECT_EQ(JsonCoding::write(player), R"({"player":{"_0":"ID","_1":{"pause":{}}}})");
    auto [name, payload] = JsonCoding::singleCase(player);
    EXPECT_EQ(name, "player");
    EXPECT_EQ(payload.at("_0"), "ID");
    EXPECT_THROW(JsonCoding::singleCase(Json::parse(R"({"a":1,"b":2})")), Failure);
    EXPECT_THROW(JsonCoding::singleCase(Json::array()), Failure);
}

TEST(JsonCoding, OptionalAndRequiredMembers) {
    const Json object = Json::parse(R"({"bpm":null,"count":3,"name":"x"})");
    EXPECT_EQ(JsonCoding::optional<double>(object, "bpm"), std::nullopt);
    EXPECT_EQ(JsonCoding::optional<double>(object, "absent"), std::nullopt);
    EXPECT_EQ(JsonCoding::required<int>(object, "count"), 3);
    try {
        JsonCoding::required<int>(object, "bpm");
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.failureCase, Failure::Case::missingKey);
    }
    try {
        JsonCoding::required<int>(object, "name");
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.failureCase, Failure::Case::wrongType);
    }
    Json out = Json::object();
    JsonCoding::putOptional(out, "a", std::optional<int>{});
    JsonCoding::putOptional(out, "b", std::optional<int>{2});
    EXPECT_EQ(JsonCoding::write(out), R"({"b":2})");
}

TEST(JsonCoding, WriterNumbersAndEscapes) {
    struct Case { Json value; const char* text; };
    const Case cases[] = {
        {124.0, "124"},
        {-3.0, "-3"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {1e300, "1e+300"},
        {Json(std::int64_t{-7}), "-7"},
        {"a/b", R"("a/b")"},
        {"q\"\\\n\x01", R"("q\"\\\n\u0001")"},
        {"R\xC3\xAAve", "\"R\xC3\xAAve\""},
        {Json::array(), "[]"},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonCoding::write(c.value), c.text);
    EXPECT_THROW(JsonCoding::write(std::numeric_limits<double>::quiet_NaN()), Failure);
    EXPECT_THROW(JsonCoding::write(Json::array({std::numeric_limits<double>::infinity()})), Failure);
}

TEST(JsonCoding, PrettySortedWriting) {
    Json value = Json::object();
    value["version"] = 1;
    value["entries"] = Json::array();
    value["bpm"] = 124.0;
    value["folder"] = {{"url", "file:///a/b/"}, {"excluded", Json::array({"file:///a/b/c.mp3"})}};
    EXPECT_EQ(JsonCoding::write(value, {.pretty = true, .sortedKeys = true}),
              "{\n"
              "  \"bpm\" : 124,\n"
              "  \"entries\" : [],\n"
              "  \"folder\" : {\n"
              "    \"excluded\" : [\n"
              "      \"file:///a/b/c.mp3\"\n"
              "    ],\n"
              "    \"url\" : \"file:///a/b/\"\n"
              "  },\n"
              "  \"version\" : 1\n"
              "}");
    // Without sorting the encoder's field order stands.
    EXPECT_EQ(JsonCoding::write(value).substr(0, 12), R"({"version":1)");
}

TEST(JsonCoding, ParseRoundTripAndErrors) {
    const std::string text = R"({"z":[1,2.5,"/"],"a":{"b":true}})";
    EXPECT_EQ(JsonCoding::write(JsonCoding::parse(text)), text);
    try {
        JsonCoding::parse("{\"a\":");
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.failureCase, Failure::Case::invalidJson);
    }
}
