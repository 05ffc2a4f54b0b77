/*
 * Checks how raw options turn into settings, and how dimension maps are limited, turned into keys
 * and merged. The settings tests mostly take one complete set of options, spoil a part of it and
 * compare the text of the resulting error. Since resolving stops at the first violation, the order
 * of the checks is part of what is tested. The dimension tests tell apart three outcomes: valid,
 * over a named limit, or an error for a value of the wrong kind.
 */
#include "TestSupport.h"

#include "orvex/Dimensions.h"
#include "orvex/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Orvex;

namespace {

// Has every required key and passes all checks, so an error seen in a test comes from the change
// that test made.
OrvexOptions complete() {
    return OrvexOptions::with(true, "https://t.example/", "key", "ravelmint", "app", "1.0", "test", "salt");
}

// Works on its own copy of the options, so changes do not add up between calls. Accepted options
// give "<no error>".
std::string resolveError(const std::function<void(OrvexOptions&)>& change) {
    OrvexOptions options = complete();
    change(options);
    return errorOf([&] { Settings::resolve(options); });
}

// NaN makes every ordered comparison false, so a check written as "reject when below or above"
// would let it through. The range cases use it to rule that out.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

}  // namespace

TEST(Settings, DisabledOptionsResolveToDefaultsWithoutChecks) {
    // With `enabled` true, several of these values would be refused, and required keys are missing
    // too. Being disabled skips the checks and also discards the values: the endpoint given here
    // comes back as "".
    OrvexOptions options;
    options.enabled = false;
    options.maxFrameBytes = 1;
    options.syncJitterMin = notANumber;
    options.histogramBuckets = std::vector<double>{};
    options.role = "*";
    options.endpoint = "https://x";
    const Settings s = Settings::resolve(options);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.endpoint, "");
    EXPECT_EQ(s.role, "");
    EXPECT_EQ(s.maxFrameBytes, SdkDefaults::maxFrameBytes);
    EXPECT_EQ(s.histogramBuckets, SdkDefaults::histogramBuckets);
    EXPECT_FALSE(s.retainedPath.has_value());
}

TEST(Settings, MissingRequiredKeysAreNamedInOrder) {
    // Options left untouched count as enabled, otherwise the required keys would not be looked at.
    // The message lists all missing keys at once, in a fixed order.
    OrvexOptions onlyEnabled;
    EXPECT_EQ(errorOf([&] { Settings::resolve(onlyEnabled); }),
              "createOrvex missing required keys: endpoint, projectKey, project, role, appVersion, environment, "
              "privacySalt");
    EXPECT_EQ(resolveError([](OrvexOptions& o) { o.appVersion.reset(); }),
              "createOrvex missing required keys: appVersion");
    // An empty text counts as present.
    EXPECT_EQ(resolveError([](OrvexOptions& o) { o.endpoint = ""; }), "<no error>");
}

// Each row changes the complete options and names the exact message expected. Rows with "<no
// error>" mark values that must be accepted, mostly at the edge of a range.
TEST(Settings, EveryValidationMessage) {
    struct Case {
        const char* name;
        std::function<void(OrvexOptions&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"empty role", [](auto& o) { o.role = ""; }, "role must be a non-empty string"},
        {"star role", [](auto& o) { o.role = "*"; }, "role cannot be *"},
        {"empty salt after role", [](auto& o) { o.privacySalt = ""; }, "privacySalt must be a non-empty string"},
        {"empty retained path", [](auto& o) { o.retainedPath = ""; }, "retainedPath must be a non-empty string"},
        {"aggregate", [](auto& o) { o.aggregateIntervalMs = 0; }, "aggregateIntervalMs must be a finite number > 0"},
        {"sync", [](auto& o) { o.syncIntervalMs = -1; }, "syncIntervalMs must be a finite number > 0"},
        {"events", [](auto& o) { o.maxBufferedEvents = 0; }, "maxBufferedEvents must be a finite number > 0"},
        {"logs", [](auto& o) { o.maxBufferedLogs = 0; }, "maxBufferedLogs must be a finite number > 0"},
        {"frame bytes zero", [](auto& o) { o.maxFrameBytes = 0; }, "maxFrameBytes must be a finite number > 0"},
        {"pending", [](auto& o) { o.maxPendingFrames = 0; }, "maxPendingFrames must be a finite number > 0"},
        {"frame bytes 1023", [](auto& o) { o.maxFrameBytes = 1023; }, "maxFrameBytes must be at least 1024"},
        {"envelope items", [](auto& o) { o.maxEnvelopeItems = 0; }, "maxEnvelopeItems must be a finite number > 0"},
        {"envelope bytes", [](auto& o) { o.maxEnvelopeBytes = 0; }, "maxEnvelopeBytes must be a finite number > 0"},
        {"frame equals envelope",
         [](auto& o) {
             // The frame limit has to be strictly smaller than the envelope limit. 4096 is well
             // above the 1024 floor, so only this comparison can fail.
             o.maxFrameBytes = 4096;
             o.maxEnvelopeBytes = 4096;
         },
         "maxFrameBytes must be less than maxEnvelopeBytes"},
        {"series", [](auto& o) { o.maxSeriesPerMetric = 0; }, "maxSeriesPerMetric must be a finite number > 0"},
        {"dim keys", [](auto& o) { o.maxDimensionKeys = 0; }, "maxDimensionKeys must be a finite number > 0"},
        {"dim length", [](auto& o) { o.maxDimensionValueLength = 0; },
         "maxDimensionValueLength must be a finite number > 0"},
        {"subjects", [](auto& o) { o.experimentStateMaxSubjects = 0; },
         "experimentStateMaxSubjects must be a finite number > 0"},
        {"http", [](auto& o) { o.httpTimeoutMs = 0; }, "httpTimeoutMs must be a finite number > 0"},
        {"retained series", [](auto& o) { o.maxRetainedSeries = 0; }, "maxRetainedSeries must be a finite number > 0"},
        {"jitter min high", [](auto& o) { o.syncJitterMin = 1.5; }, "syncJitterMin must be a finite number in [0, 1]"},
        {"jitter min kNaN", [](auto& o) { o.syncJitterMin = notANumber; }, "syncJitterMin must be a finite number in [0, 1]"},
        {"jitter max low", [](auto& o) { o.syncJitterMax = 0.5; }, "syncJitterMax must be a finite number in [1, 2]"},
        {"jitter max kInf", [](auto& o) { o.syncJitterMax = infinite; }, "syncJitterMax must be a finite number in [1, 2]"},
        {"jitter order",
         [](auto& o) {
             // The ranges [0, 1] and [1, 2] meet at 1, so a minimum that passes its own check
             // cannot exceed a maximum that passes its own. Equal values are fine, and so is a
             // frame limit of exactly 1024.
             o.syncJitterMin = 1;
             o.syncJitterMax = 1;
             o.maxFrameBytes = 1024;
         },
         "<no error>"},
        {"buckets empty", [](auto& o) { o.histogramBuckets = std::vector<double>{}; },
         "histogramBuckets must be a non-empty array"},
        {"buckets equal", [](auto& o) { o.histogramBuckets = std::vector<double>{10, 10}; },
         "histogramBuckets must be strictly increasing finite numbers"},
        {"buckets kInf first", [](auto& o) { o.histogramBuckets = std::vector<double>{-infinite}; },
         "histogramBuckets must be strictly increasing finite numbers"},
        {"bucket negative single", [](auto& o) { o.histogramBuckets = std::vector<double>{-5}; }, "<no error>"},
        {"jitter extremes",
         [](auto& o) {
             // Both outer ends belong to their ranges: 0 for the minimum and 2 for the maximum.
             o.syncJitterMin = 0;
             o.syncJitterMax = 2;
         },
         "<no error>"},
        {"jitter 0.9 to 1.0",
         [](auto& o) {
             // The maximum sits on its lower end, 1.0, with the minimum just below it.
             o.syncJitterMin = 0.9;
             o.syncJitterMax = 1.0;
         },
         "<no error>"},
        {"frame 1024 under envelope", [](auto& o) { o.maxFrameBytes = 1024; }, "<no error>"},
    };
    // The row name is printed on failure, as several rows share the same message.
    for (const auto& c : cases) EXPECT_EQ(resolveError(c.change), c.message) << c.name;
}

TEST(Settings, FirstViolationWinsInTableOrder) {
    // Both the salt and a limit are wrong: the salt is checked first.
    EXPECT_EQ(resolveError([](OrvexOptions& o) {
                  o.privacySalt = "";
                  o.maxFrameBytes = 1;
              }),
              "privacySalt must be a non-empty string");
    // maxPendingFrames (row 8) comes before the 1024 floor of maxFrameBytes (row 9).
    EXPECT_EQ(resolveError([](OrvexOptions& o) {
                  // 10 passes the "> 0" check and fails only the later floor of 1024, so the zero
                  // in maxPendingFrames is reported first.
                  o.maxFrameBytes = 10;
                  o.maxPendingFrames = 0;
              }),
              "maxPendingFrames must be a finite number > 0");
}

// Values set here must arrive unchanged, while the untouched ones, 5000 events and a minimum
// jitter of 0.85, pin the defaults. A changed default has to be changed here too.
TEST(Settings, ResolvedValuesComeFromOptionsOrDefaults) {
    OrvexOptions options = complete();
    options.maxBufferedLogs = 7;
    options.retainedPath = "/tmp/x.json";
    options.attributes = ValueMap{{"tier", "pro"}};
    const Settings s = Settings::resolve(options);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.endpoint, "https://t.example/");
    EXPECT_EQ(s.privacySalt, "salt");
    EXPECT_EQ(s.maxBufferedLogs, 7);
    EXPECT_EQ(s.maxBufferedEvents, 5000);
    EXPECT_EQ(s.syncJitterMin, 0.85);
    EXPECT_EQ(s.retainedPath, "/tmp/x.json");
    EXPECT_EQ(s.attributes, (ValueMap{{"tier", "pro"}}));
}

TEST(Dimensions, ValidateLimitsAndErrors) {
    // Nine keys against a limit of eight, one more than allowed.
    ValueMap nine;
    for (int i = 0; i < 9; ++i) nine.emplace("k" + std::to_string(i), i);
    EXPECT_EQ(Dimensions::validate(nine, 8, 64), DimensionCheck{DimensionCheck::OverLimit{"maxDimensionKeys"}});
    // No dimensions at all is a valid map, not an error.
    EXPECT_EQ(Dimensions::validate({}, 8, 64), DimensionCheck{DimensionCheck::Valid{}});

    // 65 and 64 characters lie on either side of the limit: a value as long as the limit still
    // passes.
    const ValueMap long65{{"k", std::string(65, 'x')}};
    EXPECT_EQ(Dimensions::validate(long65, 8, 64), DimensionCheck{DimensionCheck::OverLimit{"maxDimensionValueLength"}});
    const ValueMap long64{{"k", std::string(64, 'x')}};
    EXPECT_EQ(Dimensions::validate(long64, 8, 64), DimensionCheck{DimensionCheck::Valid{long64}});
    // Lengths are UTF-16 units: "é" is one unit, an emoji two; 1.5 measures 3, true 4.
    EXPECT_TRUE(Dimensions::validate({{"k", "\xC3\xA9\xC3\xA9"}}, 8, 2).valid());
    // One code point above U+FFFF takes four bytes in UTF-8 but a surrogate pair in UTF-16, so it
    // measures 2 and exceeds 1.
    EXPECT_TRUE(Dimensions::validate({{"k", "\xF0\x9F\x8E\xB5"}}, 8, 1).overLimit());
    EXPECT_TRUE(Dimensions::validate({{"k", 1.5}}, 8, 3).valid());
    // Numbers are measured by their text: "1.5" has three characters, which fits a limit of 3 but
    // not of 2.
    EXPECT_TRUE(Dimensions::validate({{"k", 1.5}}, 8, 2).overLimit());
    EXPECT_TRUE(Dimensions::validate({{"k", true}}, 8, 3).overLimit());

    // A value that is not finite throws, unlike an excess over a limit, which is returned as a
    // result.
    EXPECT_EQ(errorOf([] { Dimensions::validate({{"n", notANumber}}, 8, 64); }), "dimension n must be string, number, or boolean");
    // Nine keys win over a bad number: nothing else is looked at.
    nine.at("k0") = OrvexValue(notANumber);
    EXPECT_TRUE(Dimensions::validate(nine, 8, 64).overLimit());
}

TEST(Dimensions, KeysAndMerge) {
    EXPECT_EQ(Dimensions::dimKey({{"feature", "vfx"}}), "feature=vfx");
    // The pairs come out sorted by key and joined by line breaks, so the order in which they were
    // given does not change the key.
    EXPECT_EQ(Dimensions::dimKey({{"b", 2}, {"a", "x"}}), "a=x\nb=2");
    EXPECT_EQ(Dimensions::dimKey({}), "");
    // The key holds only the text of a value, so the number 1 and the string "1" end up under the
    // same key.
    EXPECT_EQ(Dimensions::dimKey({{"x", 1}}), Dimensions::dimKey({{"x", "1"}}));
    EXPECT_EQ(Dimensions::dimKey({{"f", false}, {"n", 0.25}}), "f=false\nn=0.25");

    EXPECT_EQ(Dimensions::merge({{"a", 1}}, {}), (ValueMap{{"a", 1}}));
    EXPECT_EQ(Dimensions::merge({}, {{"b", 2}}), (ValueMap{{"b", 2}}));
    // On a shared key the second map wins: `a` becomes 2, and `b` is added.
    EXPECT_EQ(Dimensions::merge({{"a", 1}}, {{"a", 2}, {"b", 3}}), (ValueMap{{"a", 2}, {"b", 3}}));
}
