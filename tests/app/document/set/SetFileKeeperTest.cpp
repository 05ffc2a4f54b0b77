// The keeper of an open set's file on its own: the names of new sets, requests that overtake
// the document's knowledge, a file another program is still writing, and the end of the run.
#include "SetFileFixture.h"

#include "app/document/SetFileKeeper.h"
#include "fixtures/InPlaceWriter.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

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

    // A request of `kind` made from `base`, with the window's version `ours`.
    static SetFileKeeper::Request asked(Kind kind, const SetFile& base, std::optional<SetFile> ours = std::nullopt) {
        SetFileKeeper::Request request;
        request.kind = kind;
        request.base = base;
        request.ours = std::move(ours);
        return request;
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
        keeper->run(asked(Kind::save, first, ours), [&](const Outcome& done) { outcomes.push_back(done); });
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
    EXPECT_EQ(ran(*keeper, asked(Kind::look, first)).kind, Outcome::Kind::beingWritten);
    ASSERT_TRUE(AppTest::processUntil([&] { return writer.written(); }, 30));
    const Outcome whole = ran(*keeper, asked(Kind::look, first));
    ASSERT_EQ(whole.kind, Outcome::Kind::theirs);
    EXPECT_EQ(whole.theirs, theirs);
}

// A close as the run ends, of a change the set's file refuses (read-only) and no other place
// can hold but the last resort: kept there, and what happened goes to the next start. A close
// while the window goes on never uses the last resort: the window says the change went nowhere.
TEST_F(SetFileKeeperTest, AtTheEndOfTheRunAChangeNoOtherPlaceHoldsGoesToTheLastResort) {
    const fs::path lastResort = home.path() / "runtime" / "Kept";
    for (const bool ending : {true, false}) {
        SCOPED_TRACE(ending ? "as the run ends" : "while the window goes on");
        for (const auto& each : fs::directory_iterator(sets)) fs::remove_all(each.path());
        fs::remove_all(lastResort);
        const SetFile first = setOf(2);
        const FileUrl url = put(first, "Friday.rvm");
        ASSERT_EQ(::chmod(url.path().c_str(), 0444), 0);
        GuardedFile file(url.path(), SetFile::maxBytes);
        const SetFile known = SetFile::decode(file.readBytes());
        std::vector<Outcome> ended;
        SetFileKeeper::Setup setup;
        setup.lookIn = {sets};
        setup.keptFolder = home.path() / "Kept Sets";
        setup.lastResort = lastResort;
        setup.writeNew = [&](GuardedFile& made, std::string_view bytes) {
            if (made.path().parent_path() != lastResort) Files::fail(ENOSPC, "writing", made.path());
            made.write(bytes);
        };
        setup.ended = [&](const Outcome& outcome) { ended.push_back(outcome); };
        const std::shared_ptr<SetFileKeeper> keeper = SetFileKeeper::make(std::move(file), known, setup);
        SetFile ours = first;
        ours.bpm = 130;
        SetFileKeeper::Request request = asked(Kind::close, first, ours);
        request.ending = ending;
        request.file = url.path();
        const Outcome outcome = ran(*keeper, request);
        if (!ending) {
            EXPECT_EQ(outcome.kind, Outcome::Kind::notKept);
            EXPECT_FALSE(fs::exists(lastResort / "Friday (edited here).rvm"));
            EXPECT_TRUE(ended.empty());
            continue;
        }
        ASSERT_EQ(outcome.kind, Outcome::Kind::kept);
        EXPECT_EQ(outcome.place, SetFileKeeper::Place::lastResort);
        EXPECT_EQ(SetFile::decode(Files::readAll(lastResort / "Friday (edited here).rvm")).bpm, 130.0);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended.front().movedTo, lastResort / "Friday (edited here).rvm");
        EXPECT_EQ(Files::readAll(url.path()), first.encoded()) << "the read-only set was written";
    }
}

// A keeper held by a folder that does not answer (here: its writes in the sets folder wait
// until the test lets them go), with a close queued behind what holds it: the end of the run
// gives it up after its wait and writes the close's change in the kept folder, never the set's
// own, saying the folder did not answer; once the keeper answers again it does not run that
// close a second time.
TEST_F(SetFileKeeperTest, TheEndOfTheRunKeepsWhatAKeeperThatDoesNotAnswerWasToKeep) {
    const SetFile first = setOf(2);
    const FileUrl url = put(first, "Friday.rvm");
    GuardedFile file(url.path(), SetFile::maxBytes);
    const SetFile known = SetFile::decode(file.readBytes());
    std::atomic<bool> hung = true;
    std::mutex lock;
    std::vector<Outcome> ended;
    SetFileKeeper::Setup setup;
    setup.lookIn = {sets};
    setup.keptFolder = home.path() / "Kept Sets";
    setup.writeNew = [&](GuardedFile& made, std::string_view bytes) {
        while (hung && made.path().parent_path() == sets) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        made.write(bytes);
    };
    setup.ended = [&](const Outcome& outcome) {
        const std::lock_guard held(lock);
        ended.push_back(outcome);
    };
    const std::shared_ptr<SetFileKeeper> keeper = SetFileKeeper::make(std::move(file), known, setup);
    // Another version on disk: the save keeps ours beside it, in the folder that hangs.
    SetFile theirs = first;
    theirs.entries.push_back(entry(audio));
    renameIn(url.path(), theirs.encoded());
    SetFile saved = first, closing = first;
    saved.bpm = 121;
    closing.bpm = 122;
    int outcomes = 0;
    keeper->run(asked(Kind::save, first, saved), [&](const Outcome&) { ++outcomes; });
    SetFileKeeper::Request close = asked(Kind::close, first, closing);
    close.ending = true;
    close.file = url.path();
    keeper->run(close, [&](const Outcome&) { ++outcomes; });

    EXPECT_FALSE(SetFileKeeper::finishAll(0.3)) << "the keeper was not held";
    EXPECT_TRUE(SetFileKeeper::rescueUnfinished(30));
    const fs::path kept = home.path() / "Kept Sets" / "Friday (edited here).rvm";
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(SetFile::decode(Files::readAll(kept)).bpm, 122.0);
    {
        const std::lock_guard held(lock);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended.front().kind, Outcome::Kind::kept);
        EXPECT_EQ(ended.front().error, ETIMEDOUT);
        EXPECT_EQ(ended.front().original, fs::path(url.path()));
    }

    hung = false;
    ASSERT_TRUE(SetFileKeeper::finishAll(30));
    ASSERT_TRUE(AppTest::processUntil([&] { return outcomes == 1; }, 30));
    AppTest::processFor(0.1);
    EXPECT_EQ(outcomes, 1) << "the close given up on ran again";
    std::size_t holdingClosing = 0;
    for (const fs::path& folder : {sets, home.path() / "Kept Sets"})
        for (const auto& each : fs::directory_iterator(folder))
            if (SetFile::decode(Files::readAll(each.path())).bpm == 122.0) ++holdingClosing;
    EXPECT_EQ(holdingClosing, 1u);
    EXPECT_EQ(Files::readAll(url.path()), theirs.encoded());
}
