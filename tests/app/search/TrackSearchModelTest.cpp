// The search model over a private sets folder with tagged audio files: the index run, the
// saving before it, filtering, adding and previewing.
#include "app/library/LibraryFixture.h"
#include "app/search/TrackSearchModel.h"
#include "core/tags/TagBytes.h"

#include <QSignalSpy>

#include <algorithm>

struct TrackSearchModelTest : LibraryFixture {
    FileUrl alpha, beta, alphaCopy, untitled, extra;
    FileUrl sunrise, peak;
    std::unique_ptr<SetLibraryModel> library;
    std::unique_ptr<TrackSearchModel> search;

    FileUrl audio(const std::string& name, std::initializer_list<std::string_view> comments) {
        using namespace TagBytes;
        const auto path = home.path() / "Audio" / name;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, bytes("fLaC") + flacBlock(4, vorbisBody(comments), true));
        return FileUrl::fromPath(path.string());
    }
    static SetEntry entry(const FileUrl& file) {
        SetEntry made;
        made.id = Uuid::random();
        made.file = file;
        return made;
    }
    static SetFile setOf(std::initializer_list<FileUrl> files) {
        SetFile file;
        for (const FileUrl& each : files) file.entries.push_back(entry(each));
        return file;
    }

    void SetUp() override {
        alpha = audio("a.flac", {"TITLE=Alpha", "ARTIST=Ann", "GENRE=House", "INITIALKEY=Am", "ENERGYLEVEL=7", "BPM=123.6"});
        beta = audio("b.flac", {"TITLE=Beta", "ARTIST=Bob", "INITIALKEY=C", "ENERGYLEVEL=4", "BPM=128"});
        // The same song as a.flac once normalized, kept under another file.
        alphaCopy = audio("copy/a2.flac", {"TITLE=alpha", "ARTIST= ANN "});
        untitled = audio("untitled tune.flac", {});
        extra = audio("extra.flac", {"TITLE=Extra"});
        sunrise = writeSet("Sunrise Warmup.rvm", setOf({alpha, beta}));
        peak = writeSet("Peak.rvm", setOf({alphaCopy, untitled}));
        setLastSet(sunrise.path());
        library = start();
        ASSERT_NE(library->loaded(), nullptr);
        search = std::make_unique<TrackSearchModel>(*library);
    }

    void indexed() {
        search->present();
        ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    }
    std::vector<std::string> titles(const std::vector<TrackSearch::Item>& items) const {
        std::vector<std::string> found;
        for (const auto& item : items) found.push_back(item.title());
        return found;
    }
    const TrackSearch::Item& item(const std::string& title) const {
        return *std::find_if(search->items().begin(), search->items().end(),
                             [&](const auto& each) { return each.title() == title; });
    }
};

TEST_F(TrackSearchModelTest, QueriesMatchEveryFieldAndEveryWord) {
    indexed();
    ASSERT_EQ(titles(search->items()), (std::vector<std::string>{"untitled tune", "Alpha", "Beta"}));
    // One song under two paths is one item in both sets; the untitled file is found by name.
    EXPECT_EQ(item("Alpha").file(), alpha.standardized());
    EXPECT_EQ(item("Alpha").sets().size(), 2u);
    EXPECT_TRUE(item("Alpha").isIn(sunrise) && item("Alpha").isIn(peak));

    const std::vector<std::string> all = titles(search->items());
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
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
            return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
        });
        EXPECT_EQ(titles(search->results()), expected) << c.query;
    }
}

TEST_F(TrackSearchModelTest, PresentSavesFirstOnceAndReopensWithThePreviousResults) {
    SetDocument& document = *library->loaded();
    std::vector<Track> tracks = document.tracks();
    tracks.push_back(Track::reading(entry(extra)));
    document.setTracks(tracks);

    QSignalSpy indexing(search.get(), &TrackSearchModel::isIndexingChanged);
    search->present();
    EXPECT_TRUE(search->isPresented());
    EXPECT_TRUE(search->isIndexing());
    EXPECT_EQ(SetFile::decode(Files::readAll(sunrise.path())).entries.size(), 3u) << "written before indexing";

    // Opening again while open does nothing: no save, no new run.
    tracks.pop_back();
    document.setTracks(tracks);
    search->present();
    EXPECT_EQ(SetFile::decode(Files::readAll(sunrise.path())).entries.size(), 3u);
    ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    EXPECT_EQ(indexing.count(), 2);
    EXPECT_EQ(search->items().size(), 4u);

    search->setQuery("beta");
    ASSERT_EQ(titles(search->results()), std::vector<std::string>{"Beta"});
    search->setPresented(false);
    search->present();
    EXPECT_TRUE(search->isIndexing());
    EXPECT_EQ(search->query(), "beta");
    EXPECT_EQ(titles(search->results()), std::vector<std::string>{"Beta"}) << "shown before the run ends";
    ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    EXPECT_EQ(search->items().size(), 3u) << "the removed track was saved at the reopening";
}

TEST_F(TrackSearchModelTest, AFailedSaveIsReportedAndTheSearchStillOpens) {
    SetDocument& document = *library->loaded();
    document.setFileURL(FileUrl::fromPath((home.path() / "gone" / "Sunrise Warmup.rvm").string()));
    document.setTempo(131.0);
    search->present();
    EXPECT_TRUE(search->isPresented());
    ASSERT_TRUE(document.saveError().has_value());
    EXPECT_FALSE(document.saveError()->isEmpty());
    ASSERT_TRUE(AppTest::processUntil([&] { return !search->isIndexing(); }));
    EXPECT_EQ(search->items().size(), 3u) << "indexed from what is on disk";
}

TEST_F(TrackSearchModelTest, AddingRecordsTheSetOnceAndImportsIntoTheOpenSet) {
    indexed();
    const TrackSearch::Item tune = item("untitled tune");
    ASSERT_FALSE(tune.isIn(sunrise));
    search->setQuery("tune");
    search->add(tune, sunrise);
    EXPECT_TRUE(item("untitled tune").isIn(sunrise));
    ASSERT_EQ(search->results().size(), 1u);
    EXPECT_EQ(search->results()[0].sets().size(), 2u) << "results follow at once";
    search->add(item("untitled tune"), sunrise);
    EXPECT_EQ(item("untitled tune").sets().size(), 2u) << "a set is recorded once";
    ASSERT_TRUE(AppTest::processUntil([&] { return library->loaded()->tracks().size() >= 3; }));
    EXPECT_EQ(library->loaded()->tracks()[2].entry.file.standardized(), untitled.standardized());
}

TEST_F(TrackSearchModelTest, PreviewOfAnUnanalysedTrackReportsIt) {
    indexed();
    EXPECT_FALSE(search->isPreviewing(item("Beta")));
    search->togglePreview(item("Beta"));
    ASSERT_TRUE(AppTest::processUntil([&] { return library->loaded()->playbackError().has_value(); }));
    EXPECT_EQ(*library->loaded()->playbackError(), QStringLiteral("“Beta” can be previewed once it is analyzed."));
    EXPECT_FALSE(search->isPreviewing(item("Beta")));
}
