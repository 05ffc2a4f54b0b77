// The search model over a private sets folder with tagged audio files: the index run, the
// saving before it, filtering, adding and previewing.
#include "SearchFixture.h"

#include <QSignalSpy>

using TrackSearchModelTest = SearchFixture;

TEST_F(TrackSearchModelTest, QueriesMatchEveryFieldAndEveryWord) {
    indexed();
    ASSERT_EQ(titles(search->items()), (std::vector<std::string>{"untitled tune", "Alpha", "Beta"}));
    // One song under two paths is one item in both sets; the untitled file is found by name.
    EXPECT_EQ(item("Alpha").file(), alpha.standardized());
    // Sunrise holds a.flac and Peak holds a2.flac; "alpha" by " ANN " counts as the same song, and
    // the item keeps the title and path of a.flac.
    EXPECT_EQ(item("Alpha").sets().size(), 2u);
    EXPECT_TRUE(item("Alpha").isIn(sunrise) && item("Alpha").isIn(peak));

    const std::vector<std::string> all = titles(search->items());
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // The queries reach tags in other forms than the files hold: the key Am is found as 8A and C
    // as 8B, energy 7 as e7, and 123.6 BPM as 124. Several words must all match, in any order and
    // across fields: "house ann" takes the genre and the artist. A blank query gives every item.
    for (const Case& c : std::vector<Case>{
             {"8a", {"Alpha"}},
             {"8A", {"Alpha"}},
             {"8b", {"Beta"}},
             {"e7", {"Alpha"}},
             {"124", {"Alpha"}},
             {"sunrise", {"Alpha", "Beta"}},
             {"peak", {"untitled tune", "Alpha"}},
             {"house ann", {"Alpha"}},
             {"ANN HOUSE", {"Alpha"}},
             {"tune untitled", {"untitled tune"}},
             {"", all},
             {"  \t ", all},
             {"nothing here", {}},
         }) {
        search->setQuery(c.query);
        std::vector<std::string> expected = c.expected;
        // Results keep index order.
        std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            // Sorts by position in the full list, so a case may name its titles in any order; each
            // must occur in that list to have a position.
            return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
        });
        EXPECT_EQ(titles(search->results()), expected) << c.query;
    }
}

TEST_F(TrackSearchModelTest, PresentSavesFirstOnceAndReopensWithThePreviousResults) {
    SetDocument& document = *library->loaded();
    std::vector<Track> tracks = document.tracks();
    // The document now has three tracks while the set file still has two, which gives present()
    // something to save.
    tracks.push_back(Track::reading(entry(extra)));
    document.setTracks(tracks);

    QSignalSpy indexing(search.get(), &TrackSearchModel::isIndexingChanged);
    // The index reads the file once the save beside the main thread has written it.
    bool indexed = false;
    // Runs at the start and the end of indexing, and looks at the file only at the end. Three
    // entries there mean that the added track was on disk by then.
    QObject::connect(search.get(), &TrackSearchModel::isIndexingChanged, [&] {
        if (!search->isIndexing()) indexed = SetFile::decode(Files::readAll(sunrise.path())).entries.size() == 3;
    });
    search->present();
    EXPECT_TRUE(search->isPresented());
    EXPECT_TRUE(search->isIndexing());

    // Opening again while open does nothing: no save, no new run.
    tracks.pop_back();
    // Back to two tracks in memory. The file still having three entries after the run shows that
    // the second present() saved nothing.
    document.setTracks(tracks);
    search->present();
    ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    EXPECT_TRUE(indexed) << "written before indexing";
    EXPECT_EQ(SetFile::decode(Files::readAll(sunrise.path())).entries.size(), 3u);
    // One signal for the start and one for the end; a second run would have made it four.
    EXPECT_EQ(indexing.count(), 2);
    // Alpha, Beta, the untitled file and Extra.
    EXPECT_EQ(search->items().size(), 4u);

    search->setQuery("beta");
    ASSERT_EQ(titles(search->results()), std::vector<std::string>{"Beta"});
    search->setPresented(false);
    search->present();
    // Closing first is what makes this present() start a new run; the query and the results of the
    // earlier index stay in place meanwhile.
    EXPECT_TRUE(search->isIndexing());
    EXPECT_EQ(search->query(), "beta");
    EXPECT_EQ(titles(search->results()), std::vector<std::string>{"Beta"}) << "shown before the run ends";
    ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    EXPECT_EQ(search->items().size(), 3u) << "the removed track was saved at the reopening";
}

TEST_F(TrackSearchModelTest, AFailedSaveIsReportedAndTheSearchStillOpens) {
    SetDocument& document = *library->loaded();
    // Made read-only, the set file keeps what it holds: the save fails (for root too).
    std::filesystem::permissions(document.fileURL().path(), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    // An unsaved change, so that present() has a save to attempt and fail.
    document.setTempo(131.0);
    search->present();
    EXPECT_TRUE(search->isPresented());
    ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    ASSERT_TRUE(document.saveError().has_value());
    EXPECT_FALSE(document.saveError()->isEmpty());
    // Sunrise's two tracks and Peak's untitled one; Peak's other file merges with Alpha.
    EXPECT_EQ(search->items().size(), 3u) << "indexed from what is on disk";
}

TEST_F(TrackSearchModelTest, AddingRecordsTheSetOnceAndImportsIntoTheOpenSet) {
    indexed();
    // A copy, since add() changes the model's own item.
    const TrackSearch::Item tune = item("untitled tune");
    ASSERT_FALSE(tune.isIn(sunrise));
    search->setQuery("tune");
    search->add(tune, sunrise);
    EXPECT_TRUE(item("untitled tune").isIn(sunrise));
    ASSERT_EQ(search->results().size(), 1u);
    // Peak, where the file already was, and Sunrise. The filtered results show the new set without
    // the query being set again.
    EXPECT_EQ(search->results()[0].sets().size(), 2u) << "results follow at once";
    search->add(item("untitled tune"), sunrise);
    EXPECT_EQ(item("untitled tune").sets().size(), 2u) << "a set is recorded once";
    // The item records the set at once, but the track reaches the open document only while the
    // event loop runs. Sunrise began with two tracks, so the new one is at index 2.
    ASSERT_TRUE(AppTest::processUntil([&] { return library->loaded()->tracks().size() >= 3; }));
    EXPECT_EQ(library->loaded()->tracks()[2].entry.file.standardized(), untitled.standardized());
}

TEST_F(TrackSearchModelTest, PreviewOfAnUnanalysedTrackReportsIt) {
    indexed();
    EXPECT_FALSE(search->isPreviewing(item("Beta")));
    search->togglePreview(item("Beta"));
    // The refusal arrives through the loaded document's playback error, not through the search
    // model, and the item does not count as previewing afterwards.
    ASSERT_TRUE(AppTest::processUntil([&] { return library->loaded()->playbackError().has_value(); }));
    EXPECT_EQ(*library->loaded()->playbackError(), QStringLiteral("“Beta” can be previewed once it is analyzed."));
    EXPECT_FALSE(search->isPreviewing(item("Beta")));
}
