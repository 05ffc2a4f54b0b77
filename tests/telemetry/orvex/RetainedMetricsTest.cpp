/*
 * Checks that counters and distinct counts outlive the object holding them, by comparing the exact
 * text of their JSON file after each step. A test may plant a file first; opening a store reads it
 * and, when it needs folding, replacing or tidying, rewrites it at once. Recorded amounts gather
 * under "pending", beginFlight moves them to "flight" for sending, and they return to "pending"
 * when the send fails or the store is reopened before it was confirmed.
 */
#include "TempFolder.h"
#include "TestSupport.h"

#include "orvex/AtomicFile.h"
#include "orvex/Base64.h"
#include "orvex/RetainedMetrics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

using namespace Orvex;

namespace {

// The full text of a store that holds nothing. Tests compare whole strings, so key order and
// spacing count as well as the values.
const std::string emptyFile = R"({"flight":null,"pending":{"counters":[],"distincts":[]},"version":1})";

// Members are initialised in this order, so `folder` must stay ahead of `path`, which is built
// from it. The "sub" folder is not created here; the first write has to make it.
struct RetainedFixture : ::testing::Test {
    TempFolder folder;
    std::string path = folder.file("sub/retained.json");
    int dropped = 0;
    Settings settings = [] {
        Settings s;
        s.privacySalt = "salt";
        return s;
    }();

    // Each call builds a fresh store over the same path, which stands for a restart. The callback
    // captures the fixture, so a store must not outlive it, and settings have to be changed before
    // the call.
    std::shared_ptr<RetainedMetrics> open() {
        return std::make_shared<RetainedMetrics>(settings, path, [this] { ++dropped; });
    }
    // A failed ASSERT in a helper leaves only the helper: the test is marked as failed but runs
    // on.
    void writeFile(const std::string& text) { ASSERT_TRUE(AtomicFile::write(path, text)); }
    // The marker keeps an absent file apart from an empty one, which reads as "".
    std::string fileText() { return AtomicFile::read(path).value_or("<missing>"); }
};

}  // namespace

TEST_F(RetainedFixture, MissingFileWritesNothingUntilTheFirstSave) {
    auto store = open();
    EXPECT_EQ(fileText(), "<missing>");
    auto counter = store->counter("c");
    ASSERT_TRUE(counter);
    counter->inc();
    // The store turns dirty through the counter handle alone; no method of the store is called in
    // between.
    EXPECT_TRUE(store->dirty);
    store->save();
    EXPECT_FALSE(store->dirty);
    EXPECT_EQ(fileText(), R"({"flight":null,"pending":{"counters":[["c",null,1]],"distincts":[]},"version":1})");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("sub")), {}), 1);
}

TEST_F(RetainedFixture, UnconfirmedFlightIsFoldedBackIntoPending) {
    writeFile(R"({"flight":{"counters":[["c",null,3]],"distincts":[]},"pending":{"counters":[["c",null,2]],"distincts":[]},"version":1})");
    // Opening adds both halves per series, here 3 + 2 = 5, and writes the result without a call to
    // save().
    auto store = open();
    EXPECT_FALSE(store->flight);
    EXPECT_EQ(fileText(), R"({"flight":null,"pending":{"counters":[["c",null,5]],"distincts":[]},"version":1})");
}

TEST_F(RetainedFixture, DamagedOrForeignFilesAreReplacedByAnEmptyStore) {
    // Precision 9 means 2^9 = 512 registers, so 500 bytes are the wrong length for it. The
    // 512-byte text has the right length, which leaves the quoted precision as the only fault in
    // its case.
    const std::string registers500 = [] {
        std::vector<std::uint8_t> bytes(500, 1);
        return Base64::encode(bytes.data(), bytes.size());
    }();
    const std::string registers512 = [] {
        std::vector<std::uint8_t> bytes(512, 1);
        return Base64::encode(bytes.data(), bytes.size());
    }();
    const std::string cases[] = {
        R"({"flight":null,"pending":{"counters":[],"distincts":[]},"version":2})",
        R"({"flight":null,"version":1})",
        R"({"flight":null,"pending":{"counters":[["c",null]],"distincts":[]},"version":1})",
        R"({"pending":{"counters":[["c",null,2]],"distincts":[]},"version":1})",  // flight missing, after a restore
        "not json at all",
        "1",
        "[]",
        "",
        R"({"flight":null,"pending":{"counters":{},"distincts":[]},"version":1})",
        R"({"flight":null,"pending":{"counters":[["c",null,"2"]],"distincts":[]},"version":1})",
        R"({"flight":null,"pending":{"counters":[[7,null,2]],"distincts":[]},"version":1})",
        R"({"flight":null,"pending":{"counters":[["c",[1],2]],"distincts":[]},"version":1})",
        R"({"flight":null,"pending":{"counters":[["c",{"k":[1]},2]],"distincts":[]},"version":1})",
        R"({"flight":null,"pending":{"counters":[["",null,2]],"distincts":[]},"version":1})",
        R"({"flight":null,"pending":{"counters":[],"distincts":[["d",null,{"precision":9,"registers":")" + registers500 + R"("}]]},"version":1})",
        R"({"flight":null,"pending":{"counters":[],"distincts":[["d",null,{"precision":"9","registers":")" + registers512 + R"("}]]},"version":1})",
        R"({"flight":null,"pending":{"counters":[],"distincts":[["d",null,{}]]},"version":1})",
        R"({"flight":null,"pending":{"counters":[],"distincts":[["d",null,{"precision":9,"registers":5}]]},"version":1})",
        R"({"flight":null,"pending":{"counters":[],"distincts":[["d",null,{"precision":1e300,"registers":"x"}]]},"version":1})",
        R"({"flight":7,"pending":{"counters":[],"distincts":[]},"version":1})",
        R"({"flight":null,"pending":{"counters":[],"distincts":[]},"version":"1"})",
    };
    for (const auto& text : cases) {
        // Overwrites what the previous round left, so no case depends on the one before it.
        writeFile(text);
        auto store = open();
        EXPECT_EQ(fileText(), emptyFile) << text;
        EXPECT_FALSE(store->flight) << text;
        // The file text shows only what was written. An empty pending half opens no flight, so
        // this also proves that nothing was kept in memory.
        EXPECT_FALSE(store->beginFlight()) << "nothing may survive: " << text;
    }
}

TEST_F(RetainedFixture, WholePrecisionAsFloatAndDistinctsRoundTrip) {
    auto first = open();
    first->distinct("d", {{"k", "v"}})->add("alice");
    first->save();
    const std::string saved = fileText();
    // Precision written as 9.0 is accepted.
    std::string withFloat = saved;
    // The 13 characters are `"precision":9`. If they were not found, replace would throw on the
    // position, so the test cannot pass on an unedited text.
    withFloat.replace(withFloat.find("\"precision\":9"), 13, "\"precision\":9.0");
    writeFile(withFloat);
    auto second = open();
    // Opening has turned 9.0 back into 9, and the equal text shows that the registers came through
    // decoding and encoding unchanged.
    EXPECT_EQ(fileText(), saved);
}

TEST_F(RetainedFixture, FlightsOpenOneAtATime) {
    auto store = open();
    EXPECT_FALSE(store->beginFlight());
    EXPECT_EQ(fileText(), "<missing>");  // nothing dirty: nothing written

    store->counter("c")->add(4);
    const auto flight = store->beginFlight();
    ASSERT_TRUE(flight);
    EXPECT_EQ(flight->counters, (std::vector<CounterSample>{{"c", {}, 4}}));
    EXPECT_EQ(fileText(), R"({"flight":{"counters":[["c",null,4]],"distincts":[]},"pending":{"counters":[],"distincts":[]},"version":1})");
    store->counter("c")->inc();
    // One more is pending by now, yet no second flight opens while the first is unsettled.
    EXPECT_FALSE(store->beginFlight());

    // A failed send restores the flight into pending.
    store->restore(*store->flight);
    // Restoring does not close the flight. Left open, it would be saved beside the pending 4 + 1 =
    // 5, and its 4 would be added again on the next open.
    store->flight.reset();
    store->save();
    EXPECT_EQ(fileText(), R"({"flight":null,"pending":{"counters":[["c",null,5]],"distincts":[]},"version":1})");
}

// Counters and distincts share the limit: "a" takes the only place, so "b" and "d" are both
// refused. A repeated refusal is reported again, which makes three drops.
TEST_F(RetainedFixture, SeriesLimitRefusesEveryTime) {
    settings.maxRetainedSeries = 1;
    auto store = open();
    ASSERT_TRUE(store->counter("a"));
    EXPECT_EQ(store->counter("b"), nullptr);
    EXPECT_EQ(store->distinct("d"), nullptr);
    EXPECT_EQ(store->counter("b"), nullptr);
    EXPECT_EQ(dropped, 3);
    EXPECT_TRUE(store->counter("a"));
    // The store is full, yet the empty name gives an error and not nullptr: the name is checked
    // before the limit.
    EXPECT_EQ(errorOf([&] { store->counter(""); }), "metric name must be a non-empty string");
}

TEST_F(RetainedFixture, NonFiniteAmountStillMarksDirty) {
    auto store = open();
    auto counter = store->counter("c");
    counter->add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(store->dirty);
    store->save();
    // The bad amount sets the flag but leaves no trace in the file, not even an entry for "c".
    EXPECT_EQ(fileText(), emptyFile);
}

TEST_F(RetainedFixture, UnreadablePathAndFailedSave) {
    // Neither reading nor replacing can work on a folder, and both failures must stay inside the
    // store without an exception.
    std::filesystem::create_directories(path);  // a folder where the file should be
    auto store = open();
    store->counter("c")->inc();
    store->save();
    EXPECT_TRUE(store->dirty);  // the next tick tries again
    EXPECT_TRUE(std::filesystem::is_directory(path));
}
