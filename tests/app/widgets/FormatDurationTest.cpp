/*
 * Pins the text `formatDuration` gives for a number of seconds, including negative, NaN and
 * infinite input.
 */
#include "app/widgets/FormatDuration.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FormatDuration, RoundsToWholeSecondsAndAddsHoursFromAnHour) {
    // Rounding comes before the split into units: 3599.5 becomes 3600 and reads "1:00:00", while
    // 3599.4 stays at "59:59".
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},      {0.49, "0:00"},         {59.5, "1:00"},      {754, "12:34"},
        {3599.4, "59:59"}, {3599.5, "1:00:00"},   {3725, "1:02:05"},   {36000, "10:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(FormatDuration, ValuesCallersNeverPassReadAsZero) {
    EXPECT_EQ(formatDuration(-3).toStdString(), "0:00");
    EXPECT_EQ(formatDuration(std::numeric_limits<double>::quiet_NaN()).toStdString(), "0:00");
    EXPECT_EQ(formatDuration(-std::numeric_limits<double>::infinity()).toStdString(), "0:00");
    // Positive infinity has no fixed text; it only has to give some.
    EXPECT_FALSE(formatDuration(std::numeric_limits<double>::infinity()).isEmpty());
}
