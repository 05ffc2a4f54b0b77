/*
 * Checks how JSON values are read into typed fields and how floats are written back. A helper
 * wraps a JSON text in an object, reads it as the wanted type and turns a refusal into nullopt, so
 * tables can list accepted and refused values side by side. Further tests cover objects that name
 * a case by their key, and the round trip of floats through text.
 */
#include "feed/BodyJson.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

// What each field type makes of one JSON number text: the value read, or nullopt when refused.
template <typename T>
std::optional<T> readAs(const std::string& text) {
    try {
        // The text becomes the value of a one-field object: "1.5" is parsed as {"v":1.5}. Parsing
        // happens inside the try as well, so text that the parser itself rejects also counts as
        // refused.
        return JsonCoding::required<T>(JsonCoding::parse(R"({"v":)" + text + "}"), "v");
    } catch (const JsonCoding::Failure&) {
        return std::nullopt;
    }
}

}  // namespace

TEST(BodyJson, NumbersReadOnlyWhenTheyFitTheirField) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> int32;
        std::optional<std::int64_t> int64;
        std::optional<double> number;
        std::optional<float> single;
    };
    const auto none = std::nullopt;
    // Integers accept any spelling of a whole number, such as 124.0 or 1e2, but no fraction and
    // nothing beyond their range. Floating types may round: 3.4028235e38 lies just above the
    // largest float but rounds to it, while 3.4028236e38 is closer to 2^128 and is refused.
    const Case cases[] = {
        {"0", 0, 0, 0.0, 0.0f},
        {"-7", -7, -7, -7.0, -7.0f},
        {"124.0", 124, 124, 124.0, 124.0f},
        {"1e2", 100, 100, 100.0, 100.0f},
        {"1.5", none, none, 1.5, 1.5f},
        {"-0.5", none, none, -0.5, -0.5f},
        {"2147483647", 2147483647, 2147483647, 2147483647.0, 2147483647.0f},
        {"2147483648", none, 2147483648, 2147483648.0, 2147483648.0f},
        {"-2147483648", -2147483648, -2147483648, -2147483648.0, -2147483648.0f},
        {"-2147483649", none, -2147483649, -2147483649.0, -2147483649.0f},
        {"9223372036854775807", none, 9223372036854775807, 9223372036854775807.0, 9223372036854775807.0f},
        {"9223372036854775808", none, none, 9223372036854775808.0, 9223372036854775808.0f},
        {"-9223372036854775808", none, std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0, -9223372036854775808.0f},
        {"9.3e18", none, none, 9.3e18, 9.3e18f},
        {"1e39", none, none, 1e39, none},
        {"3.4028235e38", none, none, 3.4028235e38, std::numeric_limits<float>::max()},
        {"3.4028236e38", none, none, 3.4028236e38, none},
        {"1e400", none, none, none, none},
        {"true", none, none, none, none},
        {"\"1\"", none, none, none, none},
        {"[1]", none, none, none, none},
        {"{}", none, none, none, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readAs<std::int32_t>(c.text), c.int32) << c.text;
        EXPECT_EQ(readAs<std::int64_t>(c.text), c.int64) << c.text;
        EXPECT_EQ(readAs<double>(c.text), c.number) << c.text;
        EXPECT_EQ(readAs<float>(c.text), c.single) << c.text;
    }
    // Narrow unsigned types have the same bounds check; a plain cast would turn 256 into 0 and -1
    // into 255.
    EXPECT_EQ(readAs<std::uint8_t>("255"), 255);
    EXPECT_EQ(readAs<std::uint8_t>("256"), std::nullopt);
    EXPECT_EQ(readAs<std::uint8_t>("-1"), std::nullopt);
}

TEST(BodyJson, BooleansTextsAndArrays) {
    EXPECT_EQ(readAs<bool>("true"), true);
    EXPECT_EQ(readAs<bool>("1"), std::nullopt);
    EXPECT_EQ(readAs<bool>("\"true\""), std::nullopt);
    EXPECT_EQ(readAs<std::string>("\"x\""), "x");
    EXPECT_EQ(readAs<std::string>("1"), std::nullopt);
    EXPECT_EQ(readAs<std::vector<float>>("[0, 0.5, 1]"), (std::vector<float>{0, 0.5f, 1}));
    // One unsuitable element refuses the whole array; it is not skipped or replaced by a default.
    EXPECT_EQ(readAs<std::vector<float>>("[0, \"0.5\"]"), std::nullopt);
    EXPECT_EQ(readAs<std::vector<std::int32_t>>("[1, 2147483648]"), std::nullopt);
    EXPECT_EQ(readAs<std::vector<std::int32_t>>("{}"), std::nullopt);
}

TEST(BodyJson, CaseObjectsAndTextCases) {
    constexpr std::array<std::string_view, 3> names = {"hello", "show", "state"};
    const Json showCase = JsonCoding::parse(R"({"note":1,"show":{"_0":2}})");
    // The index is the position of the matching name, so "show" gives 1. The key "note" is not
    // among the names and does not disturb the match.
    const auto [index, payload] = BodyJson::readCase(showCase, names);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(payload, JsonCoding::parse(R"({"_0":2})"));

    // Both the value and the payload under its case name must be objects, so null, an array and a
    // number are refused.
    const char* refused[] = {R"([])", R"("hello")", R"({"hello":null})", R"({"hello":[]})", R"({"hello":1})"};
    for (const char* text : refused) EXPECT_THROW(BodyJson::readCase(JsonCoding::parse(text), names), JsonCoding::Failure) << text;
}

TEST(BodyJson, FloatsAreWrittenInTheirShortestForm) {
    struct Case { float value; const char* text; };
    // Widening 0.8f to double and printing that would give 0.800000011920929. The entry 16777217
    // is 2^24 + 1, which a float cannot hold, so the literal itself is already 16777216.
    const Case cases[] = {{0.8f, "0.8"}, {0.1f, "0.1"}, {1.0f, "1"}, {0.35f, "0.35"}, {1e-8f, "1e-08"}, {-2.5f, "-2.5"},
                          {16777217.0f, "16777216"}, {3.4028235e38f, "3.4028235e+38"}};
    for (const Case& c : cases) {
        const std::string text = JsonCoding::write(BodyJson::wireFloat(c.value));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(readAs<float>(text), c.value) << c.text;  // reads back as the same float
    }
    // JSON has no notation for NaN or infinity, so these must fail rather than produce text that
    // no reader accepts.
    EXPECT_THROW(JsonCoding::write(BodyJson::wireFloat(std::numeric_limits<float>::quiet_NaN())), JsonCoding::Failure);
    EXPECT_THROW(JsonCoding::write(BodyJson::wireFloats({1, std::numeric_limits<float>::infinity()})), JsonCoding::Failure);
}
