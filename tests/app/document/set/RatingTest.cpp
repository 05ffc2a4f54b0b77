/*
 * Follows a star rating from SetDocument::rate through memory and the audio file's tags and back.
 * Each test makes a sound file, opens a set on it with a writeRating function that a test can
 * replace, waits until the document settles and then rates a track. The stars change in memory
 * straight away while the tags are written later, so ratingsDone has to come before a check of the
 * file or of the error. What the file holds is judged by reread, which opens a second document on
 * it, or by comparing its identity before and after.
 */
#include "DocumentFixture.h"

#include "analysis/AnalysisCache.h"
#include "tags/TagWriter.h"

#include <fstream>

namespace {

// Rating writes over a real analysis cache in the private home.
struct RatingTest : DocumentFixture {
    // Initialised after the DocumentFixture base is constructed, so path() can already be used
    // here.
    AnalysisCache cache{FileUrl::fromPath(path("cache").string(), true), AppConfig::current().analysis};

    SetDocument::Setup ratingSetup() {
        SetDocument::Setup made = setup();
        // The cache is captured by copy, so the function doesn't point back into the fixture.
        // `written` is handed on by reference because it separates a failure before the tags
        // changed, which restores the old stars, from one after, which keeps the new ones.
        made.writeRating = [cache = cache](std::int64_t stars, const FileUrl& file, bool& written) {
            SetDocument::writeRating(stars, file, cache, written);
        };
        return made;
    }

    FileUrl audio(Fixtures::Format format, const std::string& name) const {
        auto sound = Fixtures::concat(Fixtures::kickPattern(124, 5, 44100, 2, 0.2), Fixtures::silence(1, 44100, 2));
        return FileUrl::fromPath(Fixtures::write(sound, format, home.path(), name).string());
    }

    static bool ratingsDone(SetDocument& document) {
        bool done = false;
        // The closure has a name because the coroutine reaches `document` and `done` through its
        // captures: a temporary would be gone at the end of the statement, while the coroutine may
        // still have to resume.
        auto waiting = [&]() -> QCoro::Task<> {
            co_await document.ratingsIdle();
            done = true;
        };
        auto task = waiting();
        return AppTest::processUntil([&] { return done; }, 30);
    }

    // The rating a fresh document reads from the file's tags.
    std::int64_t reread(const FileUrl& file) {
        // The second document gets a set file of its own, so the set under test stays as it is. A
        // file without a rating comes back as 0, the same as one rated 0.
        SetFile set;
        set.entries.push_back(entry(file));
        SetDocument document(writeSet(set, "reread.rvm"), ratingSetup());
        document.start();
        EXPECT_TRUE(settle(document));
        const std::int64_t stars = document.tracks().front().tags.rating.value_or(0);
        document.close();
        return stars;
    }

    static std::vector<std::int64_t> stars(const SetDocument& document) {
        std::vector<std::int64_t> shown;
        for (const Track& track : document.tracks()) shown.push_back(track.tags.rating.value_or(0));
        return shown;
    }
};

}  // namespace

TEST_F(RatingTest, StarsAreLimitedWrittenToTheTagsAndReadBack) {
    for (const auto format : {Fixtures::Format::mp3, Fixtures::Format::flac}) {
        SCOPED_TRACE(int(format));
        const FileUrl file = audio(format, "rated");
        SetFile set;
        set.entries.push_back(entry(file));
        SetDocument document(writeSet(set), ratingSetup());
        document.start();
        ASSERT_TRUE(settle(document));
        const Uuid id = document.tracks().front().id();

        // 5 lies above the range and is limited to 3. The stars are checked before the event loop
        // runs again, so the document has to set them within the call.
        document.rate(id, 5);
        EXPECT_EQ(stars(document), std::vector<std::int64_t>{3}) << "shown at once";
        ASSERT_TRUE(ratingsDone(document));
        EXPECT_EQ(reread(file), 3);

        const auto before = identity(file.path());
        document.rate(id, 3);
        ASSERT_TRUE(ratingsDone(document));
        EXPECT_EQ(identity(file.path()), before) << "the present value writes nothing";

        // -1 is limited to 0, the lower end of the range.
        document.rate(id, -1);
        ASSERT_TRUE(ratingsDone(document));
        EXPECT_EQ(reread(file), 0);
        EXPECT_FALSE(document.ratingError().has_value());
        document.close();
    }
}

TEST_F(RatingTest, EveryTrackOfTheFileShowsTheStarsAndOtherFilesAreIgnored) {
    const FileUrl file = audio(Fixtures::Format::wav, "split");
    const FileUrl m4a = audio(Fixtures::Format::m4a, "unrated");
    SetFile set;
    // The same file stands at both ends with another between them, so a rating has to reach tracks
    // by their file and not by their position.
    set.entries = {entry(file), entry(m4a), entry(file)};
    SetDocument document(writeSet(set), ratingSetup());
    document.start();
    ASSERT_TRUE(settle(document));

    const auto m4aBefore = identity(m4a.path());
    // Neither call may change anything: the first names a track whose m4a file takes no rating
    // here, the second an id that no track has.
    document.rate(document.tracks()[1].id(), 2);
    document.rate(Uuid::random(), 2);
    EXPECT_EQ(stars(document), (std::vector<std::int64_t>{0, 0, 0}));

    // Rating the last track also changes the first, which plays the same file: {0, 0, 0} becomes
    // {2, 0, 2}.
    document.rate(document.tracks()[2].id(), 2);
    EXPECT_EQ(stars(document), (std::vector<std::int64_t>{2, 0, 2}));
    ASSERT_TRUE(ratingsDone(document));
    EXPECT_EQ(identity(m4a.path()), m4aBefore);
    EXPECT_EQ(reread(file), 2);
    document.close();
}

TEST_F(RatingTest, AfterAWriteTheNextAnalysisFindsTheCache) {
    const FileUrl file = audio(Fixtures::Format::mp3, "cached");
    const AnalysisPipeline cached{AppConfig::current().analysis, cache};
    // The first analysis has to miss, and it fills the cache entry that the last check looks for.
    ASSERT_FALSE(cached.analyze(file, true).get().fromCache);

    SetFile set;
    set.entries.push_back(entry(file));
    SetDocument document(writeSet(set), ratingSetup());
    document.start();
    ASSERT_TRUE(settle(document));
    const auto before = identity(file.path());
    document.rate(document.tracks().front().id(), 1);
    ASSERT_TRUE(ratingsDone(document));
    // Stops the test if the file is unchanged, since a cache hit on an untouched file would prove
    // nothing about the rating write.
    ASSERT_NE(identity(file.path()), before) << "the file was rewritten";
    EXPECT_TRUE(cached.analyze(file, true).get().fromCache);
    document.close();
}

TEST_F(RatingTest, AnUnwritableTagLayoutRestoresTheStarsAndNamesTheFile) {
    // An ID3v2.2 tag in front of real MP3 audio: readable, but not a layout the writer patches.
    const FileUrl plain = audio(Fixtures::Format::mp3, "plain");
    const std::vector<char> tag = {'I', 'D', '3', 2, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::filesystem::path layered = path("Old Layout.mp3");
    {
        // The block closes both streams, so all bytes are flushed to the file before the document
        // opens it.
        std::ofstream out(layered, std::ios::binary);
        out.write(tag.data(), std::streamsize(tag.size()));
        std::ifstream in(plain.path(), std::ios::binary);
        out << in.rdbuf();
    }
    const FileUrl file = FileUrl::fromPath(layered.string());
    SetFile set;
    set.entries.push_back(entry(file));
    SetDocument document(writeSet(set), ratingSetup());
    document.start();
    ASSERT_TRUE(settle(document));

    document.rate(document.tracks().front().id(), 2);
    ASSERT_TRUE(ratingsDone(document));
    // The 2 shown by rate() is taken back once the write has failed, which leaves the 0 from
    // before.
    EXPECT_EQ(stars(document), std::vector<std::int64_t>{0});
    EXPECT_EQ(document.ratingError(),
              QStringLiteral("\u201COld Layout\u201D: Its tags are laid out in a way Ravelmint doesn't write."));
    document.clearRatingError();
    EXPECT_FALSE(document.ratingError().has_value());
    document.close();
}

TEST_F(RatingTest, QuickClicksWriteInOrderAndRestoreWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::vector<bool> fails;  // per write, in order
        std::int64_t shownAfter;
        std::int64_t fileAfter;
    };
    // A failed write falls back to what the file holds by then. With {false, true} the 1 is in the
    // file when the 2 fails, so 1 is shown, not 0. With {true, false} the late news of the failed
    // 1 must not undo the 2.
    const Case cases[] = {
        {"first fails, second succeeds", {true, false}, 2, 2},
        {"both fail", {true, true}, 0, 0},
        {"first succeeds, second fails", {false, true}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileUrl file = audio(Fixtures::Format::flac, "clicked");
        // Shared because the lambda is copied along with the set-up: the copy that runs and the
        // test have to see the same list.
        auto written = std::make_shared<std::vector<std::int64_t>>();
        SetDocument::Setup made = ratingSetup();
        made.writeRating = [cache = cache, written, fails = c.fails](std::int64_t stars, const FileUrl& url, bool& done) {
            // The index is taken before the push, so the first write reads fails[0] and the second
            // fails[1]. Each case allows for exactly two writes.
            const bool fail = fails[written->size()];
            written->push_back(stars);
            // Thrown before the real write, so `done` is left alone and the tags keep their value.
            if (fail) throw TagWriter::Failure::unsupported();
            SetDocument::writeRating(stars, url, cache, done);
        };
        SetFile set;
        set.entries.push_back(entry(file));
        SetDocument document(writeSet(set), made);
        document.start();
        ASSERT_TRUE(settle(document));
        const Uuid id = document.tracks().front().id();

        // Both ratings are given without a turn of the event loop between them, so the second
        // arrives before the document has handled the first one's result.
        document.rate(id, 1);
        document.rate(id, 2);
        ASSERT_TRUE(ratingsDone(document));
        EXPECT_EQ(*written, (std::vector<std::int64_t>{1, 2}));
        EXPECT_EQ(stars(document), std::vector<std::int64_t>{c.shownAfter});
        EXPECT_EQ(reread(file), c.fileAfter);
        // Holds for the first case too: a later write that succeeds leaves the earlier error
        // standing.
        EXPECT_EQ(document.ratingError(),
                  QStringLiteral("\u201Cclicked\u201D: Its tags are laid out in a way Ravelmint doesn't write."));
        document.close();
    }
}

TEST_F(RatingTest, ACacheFailureAfterTheWriteKeepsTheNewStars) {
    // The real cache cannot be made to fail after the tag write on every machine (root ignores
    // permissions, and a file in place of the cache folder reads as "no entry"): the failure
    // follows the real write here.
    const FileUrl file = audio(Fixtures::Format::wav, "kept");
    SetDocument::Setup made = ratingSetup();
    made.writeRating = [cache = cache](std::int64_t stars, const FileUrl& url, bool& written) {
        // The real write comes first and reports through `written`, so the exception after it
        // counts as a failure with the tags already changed.
        SetDocument::writeRating(stars, url, cache, written);
        throw std::runtime_error("cannot move the analysis cache entry");
    };
    SetFile set;
    set.entries.push_back(entry(file));
    SetDocument document(writeSet(set), made);
    document.start();
    ASSERT_TRUE(settle(document));
    document.rate(document.tracks().front().id(), 3);
    ASSERT_TRUE(ratingsDone(document));
    EXPECT_EQ(stars(document), std::vector<std::int64_t>{3});
    EXPECT_EQ(reread(file), 3);
    EXPECT_EQ(document.ratingError(), QStringLiteral("\u201Ckept\u201D: cannot move the analysis cache entry"));
    document.close();
}
