/*
 * Checks how JSON numbers turn into C++ numbers when a required member is read. Integers are taken
 * only when the value is whole and fits the target type, floating-point targets take any number,
 * and nothing is converted from strings or booleans.
 */
#include "config/JsonCoding.h"

#include <gtest/gtest.h>

#include <cstdint>

using JsonCoding::Failure;

TEST(JsonNumbers, IntegersDecodeOnlyFromWholeNumbersInRange) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;  // nullopt: wrong type
    };
    // A fraction of zero is accepted, so 8.0 reads as 8. The value 9223372036854775808 is one more
    // than INT64_MAX, and 9.3e18 is whole but also above that limit of about 9.22e18.
    const Case cases[] = {
        {"7", 7},
        {"-7", -7},
        {"8.0", 8},
        {"-0.0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"2.5", std::nullopt},
        {"1e300", std::nullopt},
        {"9.3e18", std::nullopt},
        {"true", std::nullopt},
        {"\"7\"", std::nullopt},
    };
    for (const Case& c : cases) {
        const Json object = {{"n", JsonCoding::parse(c.text)}};
        if (c.expected) {
            EXPECT_EQ(JsonCoding::required<std::int64_t>(object, "n"), *c.expected) << c.text;
        } else {
            try {
                (void)JsonCoding::required<std::int64_t>(object, "n");
                ADD_FAILURE() << c.text << " decoded";
            } catch (const Failure& f) {
                EXPECT_EQ(f.failureCase, Failure::Case::wrongType) << c.text;
            }
        }
    }
    // A plain cast would turn 300 into 44 (300 - 256) and -1 into 4294967295; both must throw
    // instead.
    const Json small = {{"n", 300}, {"m", -1}};
    EXPECT_THROW((void)JsonCoding::required<std::uint8_t>(small, "n"), Failure);
    EXPECT_THROW((void)JsonCoding::required<std::uint32_t>(small, "m"), Failure);
    EXPECT_EQ(JsonCoding::required<int>(small, "n"), 300);
}

TEST(JsonNumbers, FloatsDecodeFromAnyNumberButNotFromOtherTypes) {
    // The boolean is not taken as 0 nor the string "1" as 1, although false still reads as a bool.
    const Json object = {{"i", 3}, {"d", 2.5}, {"b", false}, {"s", "1"}};
    EXPECT_EQ(JsonCoding::required<double>(object, "i"), 3.0);
    EXPECT_EQ(JsonCoding::required<double>(object, "d"), 2.5);
    EXPECT_THROW((void)JsonCoding::required<double>(object, "b"), Failure);
    EXPECT_THROW((void)JsonCoding::required<double>(object, "s"), Failure);
    EXPECT_EQ(JsonCoding::required<bool>(object, "b"), false);
}
