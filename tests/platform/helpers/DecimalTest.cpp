/*
 * Checks that numbers are written and read alike whatever locale the process runs in, and that a
 * scope object can put one thread into the C locale for a while. The first test runs three tables,
 * two for writing and one for reading, inside a callback that receives the language name, and
 * skips if the helper reports something missing. The second test follows the decimal mark through
 * nested scopes and a second thread.
 */
#include "platform/Decimal.h"

#include "fixtures/InLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>

// Numbers as text are the same in every language: "." as the mark, no grouping.
TEST(Decimal, NumbersAreWrittenAndReadTheSameInEveryLanguage) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* shortest;
    } written[] = {
        {34.96, "34.96"}, {-0.5, "-0.5"}, {1e300, "1e+300"}, {1234567.0, "1234567"}, {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "-0"},     {infinity, "inf"}, {-infinity, "-inf"}, {std::nan(""), "nan"},
    };
    // Ties follow the stored binary value: 0.45 is held slightly above 0.45 and gives "0.5", while
    // 0.25 is exact and goes to the even digit, "0.2".
    const struct {
        double value;
        int digits;
        const char* fixed;
    } fixedCases[] = {
        {34.96, 1, "35.0"}, {0.45, 1, "0.5"}, {0.25, 1, "0.2"}, {1234567.891, 2, "1234567.89"}, {2.0, 0, "2"},
        {-1.5, 3, "-1.500"}, {1e20, 1, "100000000000000000000.0"}, {infinity, 1, "inf"},
    };
    // Reading stops at the first character that cannot continue the number, so "34,96" gives 34.
    // In "0.0001e310" the exponent alone is beyond a double, but the value, 1e306, fits.
    const struct {
        const char* text;
        std::optional<double> value;
    } read[] = {
        {"34.96", 34.96},        {"  -12.5 dB", -12.5},   {"+3", 3.0},         {".5", 0.5},           {"1e3", 1000.0},
        {"1234 kB", 1234.0},     {"1.5e999", infinity},  {"-1.5e999", -infinity}, {"1e-400", 0.0},    {"0.0001e310", 1e306},
        {"34,96", 34.0},         {"", std::nullopt},     {"kB", std::nullopt}, {"inf", std::nullopt}, {"-nan", std::nullopt},
        {"- 1", std::nullopt},   {"+-1", std::nullopt},
    };
    const std::string missing = Fixtures::inEachFileLocale([&](const std::string& language) {
        for (const auto& c : written) EXPECT_EQ(Decimal::shortest(c.value), c.shortest) << language;
        for (const auto& c : fixedCases) EXPECT_EQ(Decimal::fixed(c.value, c.digits), c.fixed) << language;
        for (const auto& c : read) EXPECT_EQ(Decimal::parse(c.text), c.value) << "\"" << c.text << "\" in " << language;
        // -0.0 == 0.0 holds, so the table's comparison could not show a lost sign.
        EXPECT_TRUE(std::signbit(*Decimal::parse("-1e-400"))) << "below the smallest, a zero of its sign";
    });
    if (!missing.empty()) GTEST_SKIP() << missing;
}

// Within the scope the C library on this thread reads and writes as in the C locale; before
// and after it, and on other threads, as the process does.
TEST(Decimal, TheCLocaleScopeHoldsForItsThreadAndItsLifeOnly) {
    const Fixtures::InLocale german("de_DE.UTF-8");
    if (!german.available()) GTEST_SKIP() << german.missing();
    const auto mark = [] { return std::string(std::localeconv()->decimal_point); };
    ASSERT_EQ(mark(), ",");
    {
        const Decimal::CLocaleScope outer;
        EXPECT_EQ(mark(), ".");
        {
            const Decimal::CLocaleScope inner;
            EXPECT_EQ(mark(), ".");
        }
        EXPECT_EQ(mark(), ".") << "the inner scope gives back the outer one";
        std::string elsewhere;
        std::thread([&] { elsewhere = mark(); }).join();
        EXPECT_EQ(elsewhere, ",") << "another thread keeps the process locale";
    }
    EXPECT_EQ(mark(), ",");
}
