/*
 * Exercises the track search from set files on disk to matched query terms. The Library fixture
 * writes real set files into a temporary folder and hands their URLs to TrackSearch::index
 * together with a tag lookup served from a map, so a test fills in the tags before it builds the
 * index. Indexing tests then check which entries merge into one item, which file stands for it and
 * how the items are ordered. Matching tests build items directly and run queries through
 * TrackSearch::terms first, because matching compares against folded text.
 */
#include "set/TrackSearch.h"

#include "set/SetFile.h"

#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// The result of the parse is dereferenced unchecked, so the path has to form valid URL text. Dot
// segments such as /m/./x.mp3 keep their spelling, which the tests on equal paths depend on.
FileUrl file(const std::string& path) { return *FileUrl::parse("file://" + path); }

// Leaving out the artist gives an absent value, not an empty string; the sorting test relies on
// such tracks.
TrackTags titled(std::string title, std::optional<std::string> artist = std::nullopt) {
    TrackTags tags;
    tags.title = std::move(title);
    tags.artist = std::move(artist);
    return tags;
}

// Set files in a temporary folder, and a tag lookup that counts its calls.
class Library {
public:
    // Writes a set with one entry per path, in the given order, and returns its URL. Repeated
    // paths stay separate entries because each gets a fresh identifier.
    FileUrl set(const std::string& name, const std::vector<std::string>& paths, std::int64_t version = 1) {
        SetFile setFile;
        for (const std::string& path : paths) {
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = file(path);
            setFile.entries.push_back(entry);
        }
        std::string text = setFile.encoded();
        // The encoder is used for the whole file and the number is patched afterwards. The 13
        // characters are the quoted key (9), the space, colon and space (3) and the digit (1). If
        // the encoder's spacing changed, find would return npos and replace would throw
        // std::out_of_range.
        if (version != 1) text.replace(text.find("\"version\" : 1"), 13, "\"version\" : " + std::to_string(version));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the URL is handed out to be read.
        std::ofstream(dir.path() / name) << text;
        return FileUrl::fromPath((dir.path() / name).string());
    }

    // The lookup captures this fixture by reference, so tags set after a call affect just the next
    // call. A path without tags yields an empty TrackTags, which makes the item fall back to its
    // file name as title.
    std::vector<TrackSearch::Item> index(const std::vector<FileUrl>& sets) {
        return TrackSearch::index(sets, [this](const FileUrl& url) {
            // Counting by text rather than by path would show a second spelling of one file as a
            // lookup of its own.
            ++lookups[url.text()];
            const auto found = tags.find(url.path());
            return found == tags.end() ? TrackTags{} : found->second;
        });
    }

    Fixtures::TempDir dir;
    std::map<std::string, TrackTags> tags;  // by path
    std::map<std::string, int> lookups;     // by URL text
};

}  // namespace

TEST(TrackSearch, NothingReadableGivesAnEmptyIndex) {
    Library library;
    EXPECT_TRUE(library.index({}).empty());
    std::ofstream(library.dir.path() / "broken.rvm") << "{";
    // Opening a FIFO for reading blocks until a writer appears, so an index that opened this one
    // would hang the test.
    ASSERT_EQ(::mkfifo((library.dir.path() / "pipe.rvm").c_str(), 0600), 0);
    // Five sets contribute nothing for different reasons: absent, truncated JSON, not a regular
    // file, a version that is refused although it holds a track, and no entries. None of them may
    // make the call throw.
    EXPECT_TRUE(library.index({FileUrl::fromPath((library.dir.path() / "missing.rvm").string()),
                               FileUrl::fromPath((library.dir.path() / "broken.rvm").string()),
                               FileUrl::fromPath((library.dir.path() / "pipe.rvm").string()),
                               library.set("newer.rvm", {"/m/x.mp3"}, 2), library.set("empty.rvm", {})})
                    .empty());
}

TEST(TrackSearch, CopiesOfASongBecomeOneItemWithAllItsSets) {
    Library library;
    library.tags["/m/x.mp3"] = titled("X", "Artist");
    library.tags["/n/x.mp3"] = titled("X", "Artist");
    // The same file is listed under two spellings, so this set must still appear once in the item.
    const FileUrl a = library.set("A.rvm", {"/m/x.mp3", "/m/./x.mp3"});
    const FileUrl b = library.set("B.rvm", {"/m/x.mp3"});
    // The two intro files have no tags, so their titles come from the file names. Those differ
    // just in case and extension, and the two merge into one item.
    const FileUrl c = library.set("C.rvm", {"/n/x.mp3", "/m/Intro.mp3", "/n/intro.wav"});

    const std::vector<TrackSearch::Item> items = library.index({a, b, c});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].file(), file("/m/Intro.mp3"));  // no artist sorts first
    EXPECT_EQ(items[0].sets(), (std::vector<FileUrl>{c}));
    EXPECT_EQ(items[1].file(), file("/m/x.mp3"));
    EXPECT_EQ(items[1].sets(), (std::vector<FileUrl>{a, b, c}));
    // The path occurs in two sets, yet its tags are read a single time.
    EXPECT_EQ(library.lookups["file:///m/x.mp3"], 1);

    // Each copy in one set only: the smaller path stands for the song, and a set holding
    // both copies is listed once.
    Library single;
    single.tags["/m/x.mp3"] = titled("X", "Artist");
    single.tags["/n/x.mp3"] = titled("X", "Artist");
    const FileUrl both = single.set("Both.rvm", {"/n/x.mp3", "/m/x.mp3"});
    const FileUrl other = single.set("Other.rvm", {"/z/other.mp3"});
    // The set that holds the song comes second here. The untagged other.mp3 has no artist and
    // sorts first, which puts the song at index 1.
    const std::vector<TrackSearch::Item> merged = single.index({other, both});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[1].file(), file("/m/x.mp3"));
    EXPECT_EQ(merged[1].sets(), (std::vector<FileUrl>{both}));
}

TEST(TrackSearch, ItemsAreSortedByArtistThenTitle) {
    Library library;
    // The expected order follows from three rules. The track without an artist leads, then alpha
    // comes before Zed although a lower-case letter has the higher byte value. Within alpha, T
    // precedes the longer titles, and Track 2 precedes Track 10 because digits compare as numbers.
    library.tags["/1.mp3"] = titled("T", "Zed");
    library.tags["/2.mp3"] = titled("T");
    library.tags["/3.mp3"] = titled("T", "alpha");
    library.tags["/4.mp3"] = titled("Track 10", "alpha");
    library.tags["/5.mp3"] = titled("Track 2", "alpha");
    const std::vector<TrackSearch::Item> items = library.index({library.set("S.rvm", {"/1.mp3", "/2.mp3", "/3.mp3", "/4.mp3", "/5.mp3"})});
    std::vector<std::string> files;
    for (const TrackSearch::Item& item : items) files.push_back(item.file().path());
    EXPECT_EQ(files, (std::vector<std::string>{"/2.mp3", "/3.mp3", "/5.mp3", "/4.mp3", "/1.mp3"}));
}

TEST(TrackSearch, QueryTermsAreFoldedAndSplit) {
    // The accented letter loses its accent and its case, and runs of spaces yield no empty terms.
    EXPECT_EQ(TrackSearch::terms("  R\u00EAve  bleu  "), (std::vector<std::string>{"reve", "bleu"}));
    EXPECT_TRUE(TrackSearch::terms(" \t ").empty());
}

TEST(TrackSearch, MatchingLooksAtTagsFileAndSetNames) {
    TrackTags tags = titled("Bleu Reve", "The Artist");
    tags.genre = "Deep House";
    tags.key = CamelotKey{8, CamelotKey::Mode::minor};
    tags.energy = 6;
    tags.bpm = 127.5;
    // This item can be found through tags, file name and set name, while the next one has just its
    // file name and an accented, upper-case set name.
    const TrackSearch::Item rich(file("/m/File Name.mp3"), tags, {file("/sets/Friday.rvm")});
    const TrackSearch::Item bare(file("/m/Plain.mp3"), TrackTags{}, {file("/sets/R\u00CAVE BLEU.rvm")});
    // An empty query has no terms and so matches both items. Otherwise each term must occur
    // somewhere, though in different fields: deep is in the genre, artist in the artist. A term
    // may be part of a word, as ho in House. The tempo 127.5 is searchable in rounded form, so 128
    // finds it and 127 does not.
    const struct {
        std::string query;
        bool rich;
        bool bare;
    } cases[] = {
        {"", true, true},
        {"  R\u00EAve  bleu  ", true, true},
        {"8a e6 128", true, false},
        {"deep artist", true, false},
        {"file name friday", true, false},
        {"plain", false, true},
        {"ho", true, false},
        {"127", false, false},
        {"reve\nbleu", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rich.matches(TrackSearch::terms(c.query)), c.rich) << c.query;
        EXPECT_EQ(bare.matches(TrackSearch::terms(c.query)), c.bare) << c.query;
    }
    EXPECT_FALSE(rich.matches({"Bleu"}));  // terms are expected folded

    TrackTags endless;
    // An infinite tempo has no whole number to round to. Building the item must survive that, and
    // the file name must still match.
    endless.bpm = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(TrackSearch::Item(file("/m/x.mp3"), endless).matches({"x"}));
}

// The dotless ı (Turkish) has no case pair that folding knows: it matches as an i, so "ilik" and
// a Turkish capital "ILIK" find "ılık". Only matching changes: two songs whose titles differ
// in it stay two.
TEST(TrackSearch, TheDotlessIMatchesAsAnI) {
    const std::string warm = "\u0131l\u0131k";  // ılık
    const TrackSearch::Item dotless(file("/m/1.mp3"), titled(warm, "Sezen"));
    const TrackSearch::Item dotted(file("/m/2.mp3"), titled("ilik", "Sezen"));
    const TrackSearch::Item city(file("/m/3.mp3"), titled("\u0130stanbul I\u015F\u0131k"));  // İstanbul Işık
    const TrackSearch::Item other(file("/m/4.mp3"), titled("Light"));
    // The term li also finds Light, since matching looks for the term anywhere in the folded text,
    // while light finds neither spelling of ilik.
    const struct {
        std::string query;
        bool dotless, dotted, city, other;
    } cases[] = {
        {"ilik", true, true, false, false},
        {"ILIK", true, true, false, false},
        {warm, true, true, false, false},
        {"\u0130L\u0130K", true, true, false, false},  // İLİK
        {"istanbul isik", false, false, true, false},
        {"\u0131stanbul", false, false, true, false},
        {"li", true, true, false, true},
        {"light", false, false, false, true},
        {"sezen", true, true, false, false},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> terms = TrackSearch::terms(c.query);
        EXPECT_EQ(dotless.matches(terms), c.dotless) << c.query;
        EXPECT_EQ(dotted.matches(terms), c.dotted) << c.query;
        EXPECT_EQ(city.matches(terms), c.city) << c.query;
        EXPECT_EQ(other.matches(terms), c.other) << c.query;
    }

    Library library;
    library.tags["/m/1.mp3"] = titled(warm, "Sezen");
    library.tags["/m/2.mp3"] = titled("ilik", "Sezen");
    // The artist is the same for both, so the title alone keeps them apart: merging copies must
    // not use the looser folding that matching uses.
    const std::vector<TrackSearch::Item> items = library.index({library.set("A.rvm", {"/m/1.mp3"}), library.set("B.rvm", {"/m/2.mp3"})});
    EXPECT_EQ(items.size(), 2u) << "two songs, not copies of one";
}

TEST(TrackSearch, AddingASetKeepsMatchingInStep) {
    TrackSearch::Item item(file("/m/Song.mp3"), titled("Song"), {file("/sets/A.rvm")});
    EXPECT_EQ(item.title(), "Song");
    // An absent title falls back to the file name without its extension, whereas a title that is
    // present but empty stays empty.
    EXPECT_EQ(TrackSearch::Item(file("/m/Untitled Track.flac"), TrackTags{}).title(), "Untitled Track");
    EXPECT_EQ(TrackSearch::Item(file("/m/x.flac"), titled("")).title(), "");
    // Membership compares resolved paths, so a dot segment makes no difference.
    EXPECT_TRUE(item.isIn(file("/sets/./A.rvm")));
    EXPECT_FALSE(item.isIn(file("/sets/Later.rvm")));
    EXPECT_FALSE(item.matches({"later"}));
    // The same term fails before this call and succeeds after it, so the searchable text has to be
    // brought up to date along with the list of sets.
    item.addSet(file("/sets/Later.rvm"));
    EXPECT_TRUE(item.isIn(file("/sets/Later.rvm")));
    EXPECT_TRUE(item.matches({"later"}));
}
