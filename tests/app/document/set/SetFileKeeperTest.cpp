// The keeper of an open set's file on its own: the names of new sets, requests that overtake
// the document's knowledge, and a file another program is still writing.
#include "SetFileFixture.h"

#include "app/document/SetFileKeeper.h"
#include "fixtures/InPlaceWriter.h"

namespace {

namespace fs = std::filesystem;

using Kind = SetFileKeeper::Request::Kind;
using Outcome = SetFileKeeper::Outcome;

struct SetFileKeeperTest : SetFileFixture {
    // A keeper of the set file at `url`, read as a document reads it.
    std::shared_ptr<SetFileKeeper> keeperOf(const FileUrl& url, GuardedFile::Timing timing = {}) {
        GuardedFile file(url.path(), SetFile::maxBytes, timing);
        const SetFile known = SetFile::decode(file.readBytes());
        SetFileKeeper::Setup setup;
        setup.lookIn = {sets};
        return SetFileKeeper::make(std::move(file), known, setup);
    }

    // Runs `request` and returns its outcome once it is back on the main thread.
    static Outcome ran(SetFileKeeper& keeper, SetFileKeeper::Request request) {
        std::optional<Outcome> outcome;
        keeper.run(std::move(request), [&](const Outcome& done) { outcome = done; });
        EXPECT_TRUE(AppTest::processUntil([&] { return outcome.has_value(); }, 30));
        return outcome.value_or(Outcome{});
    }
};

}  // namespace

TEST(SetFileKeeperNames, ANewSetsNameFitsItsFolder) {
    struct Case {
        std::string stem;
        int number;
        std::size_t longest;
        std::optional<std::string> expected;
    };
    std::string twoByte;
    for (int i = 0; i < 130; ++i) twoByte += "é";  // 260 bytes
    const Case cases[] = {
        {"Friday", 1, 255, "Friday (edited here).rvm"},
        {"Friday", 2, 255, "Friday (edited here) 2.rvm"},
        {std::string(240, 'x'), 1, 255, std::string(237, 'x') + " (edited here).rvm"},
        {std::string(240, 'x'), 12, 255, std::string(234, 'x') + " (edited here) 12.rvm"},
        // Never cut inside a character: 237 bytes would end inside an "é".
        {twoByte, 1, 255, twoByte.substr(0, 236) + " (edited here).rvm"},
        {"Friday", 1, 18, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem.substr(0, 12) + " " + std::to_string(c.number));
        const auto name = SetFileKeeper::newSetName("%1 (edited here)", c.stem, c.number, ".rvm", c.longest);
        EXPECT_EQ(name, c.expected);
        if (name) {
            EXPECT_LE(name->size(), c.longest);
        }
    }
    EXPECT_EQ(SetFileKeeper::newSetName("Bearbeitet: %1", "Freitag", 1, ".rvm", 255), "Bearbeitet: Freitag.rvm");
}

// Saves handed in one after another, each made before the document heard of the one before:
// each goes over the one before (written here), never beside it as if another program had
// written it.
TEST_F(SetFileKeeperTest, SavesHandedInBeforeTheDocumentHeardOfTheLastOneFollowIt) {
    const SetFile first = setOf(2);
    const FileUrl url = put(first);
    const std::shared_ptr<SetFileKeeper> keeper = keeperOf(url);
    std::vector<Outcome> outcomes;
    SetFile ours = first;
    for (const double bpm : {121.0, 122.0, 123.0}) {
        ours.bpm = bpm;
        keeper->run({Kind::save, first, 0, ours, {}, false}, [&](const Outcome& done) { outcomes.push_back(done); });
    }
    ASSERT_TRUE(AppTest::processUntil([&] { return outcomes.size() == 3; }, 30));
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.kind, Outcome::Kind::written);
    EXPECT_EQ(outcomes.back().generation, 3u);
    EXPECT_EQ(Files::readAll(url.path()), ours.encoded());
    EXPECT_EQ(setFiles().size(), 1u);
}

// A file another program is still writing when the look's patience runs out is being written,
// not unreadable; once it is whole, it is another version.
TEST_F(SetFileKeeperTest, AFileStillBeingWrittenIsNotCalledUnreadable) {
    const SetFile first = setOf(2);
    const FileUrl url = put(first);
    GuardedFile::Timing timing;
    timing.patienceSeconds = 0.3;
    const std::shared_ptr<SetFileKeeper> keeper = keeperOf(url, timing);
    SetFile theirs = first;
    theirs.entries.push_back(entry(audio));
    const std::string bytes = theirs.encoded();
    // 16 bytes a slice, over 1.5 s.
    const std::size_t slices = bytes.size() / 16 + 1;
    const Fixtures::InPlaceWriter writer(url.path(), bytes, slices, 1.5 / double(slices));
    EXPECT_EQ(ran(*keeper, {Kind::look, first, 0, std::nullopt, {}, false}).kind, Outcome::Kind::beingWritten);
    ASSERT_TRUE(AppTest::processUntil([&] { return writer.written(); }, 30));
    const Outcome whole = ran(*keeper, {Kind::look, first, 0, std::nullopt, {}, false});
    ASSERT_EQ(whole.kind, Outcome::Kind::theirs);
    EXPECT_EQ(whole.theirs, theirs);
}
