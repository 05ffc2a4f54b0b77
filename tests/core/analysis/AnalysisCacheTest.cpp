/*
 * Checks the on-disk cache of track analyses. An entry's file name is a digest of the audio file's
 * path, size and modification date, the analysis settings and whether a key was wanted, so a
 * changed file or setting simply leads to another name and a miss. Loading and storing by audio
 * file compute that name afresh each time, while the entry calls take a name computed earlier.
 * `keepingResults` carries entries over to the new name when an operation rewrites the file. The
 * tests control size and date by hand to decide which name is current.
 */
#include "analysis/AnalysisCache.h"

#include "platform/Digest.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The duration serves as a mark: tests that store several entries give each its own value to see
// which one comes back.
TrackAnalysis sampleAnalysis(double duration = 200) {
    TrackAnalysis a;
    a.duration = duration;
    a.grid = BeatGrid{126, 0.42, 1, 0.8};
    a.sections = {{Phase::intro, 1, 9}, {Phase::drop, 9, 41}, {Phase::outro, 41, 49}};
    a.kickPresence = std::vector<float>(49, 0.75f);
    a.detectedKey = CamelotKey{4, CamelotKey::Mode::major};
    a.waveform = Waveform{100, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    return a;
}

// A private folder with an audio file and a cache, and HOME and the XDG folders pointing
// inside it.
class AnalysisCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` writes the final name into this array, so it must be writable and not a
        // pointer to a literal.
        char pattern[] = "/tmp/analysis-cache-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "xdg-cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "xdg-data").c_str(), 1);
        audio = root / "music" / "a.mp3";
        fs::create_directories(audio.parent_path());
        // Five bytes, which is the size field expected in the digest texts below.
        write(audio, "hello");
        // The cache folder is not created here; the first store has to do that.
        cache = AnalysisCache{FileUrl::fromPath((root / "cache").string(), true), AppConfig::current().analysis};
    }
    void TearDown() override { fs::remove_all(root); }

    // Replaces the whole content and also sets the modification date to now, so a test that needs
    // a fixed date must set it after writing.
    static void write(const fs::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Sets the access and modification dates to the same value. Only with a fixed date is the
    // entry name predictable.
    static void setModificationTime(const fs::path& file, std::int64_t seconds, long nanoseconds) {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    FileUrl audioUrl() const { return FileUrl::fromPath(audio.string()); }
    std::string expectedName(const std::string& text) const { return Digest::sha256Hex(text) + ".plist"; }
    // Sorted, because a directory is listed in no particular order and tests compare two listings.
    // A cache folder that does not exist yet counts as empty.
    std::vector<std::string> entryNames() const {
        std::vector<std::string> names;
        if (!fs::exists(root / "cache")) return names;
        for (const auto& item : fs::directory_iterator(root / "cache")) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root;
    fs::path audio;
    AnalysisCache cache;
};

}  // namespace

// The hashed text is spelled out field by field, since any change in order, separator or number
// format would give new names and make entries already on disk unreachable. Whole seconds still
// end in ".0".
TEST_F(AnalysisCacheTest, EntryNameIsTheDigestOfTenFields) {
    struct Case {
        std::int64_t seconds;
        long nanoseconds;
        bool needsKey;
        const char* dateText;
    };
    // The fractions .5 and .25 are exact in binary, so their decimal text is short and certain.
    const Case cases[] = {
        {1, 500000000, true, "1.5"},
        {1, 500000000, false, "1.5"},
        {1700000000, 250000000, true, "1700000000.25"},
        {1700000000, 0, true, "1700000000.0"},
    };
    for (const Case& c : cases) {
        setModificationTime(audio, c.seconds, c.nanoseconds);
        const std::string text = audio.string() + "|5|" + c.dateText + "|13|22050.0|78.0|156.0|8|100.0|" +
                                 (c.needsKey ? "true" : "false");
        const FileUrl entry = cache.entryURL(audioUrl(), c.needsKey);
        EXPECT_EQ(entry.lastPathComponent(), expectedName(text)) << text;
        EXPECT_EQ(entry.deletingLastPathComponent().path(), (root / "cache").string());
    }
}

// All spellings of one path must lead to one entry, or the same file would be analysed again for
// each spelling.
TEST_F(AnalysisCacheTest, PathIsStandardizedAndDecodedInTheName) {
    const std::string plain = audio.string();
    const std::string dotted = (root / "music" / "." / "a.mp3").string();
    const std::string dotDotted = (root / "music" / "sub" / ".." / "a.mp3").string();
    fs::create_directories(root / "music" / "sub");
    const FileUrl expected = cache.entryURL(FileUrl::fromPath(plain), true);
    EXPECT_EQ(cache.entryURL(FileUrl::fromPath(dotted), true), expected);
    EXPECT_EQ(cache.entryURL(FileUrl::fromPath(dotDotted), true), expected);
    EXPECT_EQ(cache.entryURL(*FileUrl::parse("file://" + root.string() + "/music/./a.mp3"), true), expected);

    // A name with a space and a non-ASCII letter is hashed in its decoded form.
    const fs::path spaced = root / "music" / "Rêve 1.mp3";
    write(spaced, "abc");
    setModificationTime(spaced, 2, 0);
    // 3 is the size of "abc" and 2.0 the date set above; the path goes in as plain text, without
    // percent escapes.
    const std::string text = spaced.string() + "|3|2.0|13|22050.0|78.0|156.0|8|100.0|true";
    EXPECT_EQ(cache.entryURL(FileUrl::fromPath(spaced.string()), true).lastPathComponent(), expectedName(text));
}

TEST_F(AnalysisCacheTest, StoreAndLoad) {
    const TrackAnalysis analysis = sampleAnalysis();
    EXPECT_EQ(cache.load(audioUrl(), true), std::nullopt);
    cache.store(analysis, audioUrl(), true);
    EXPECT_EQ(cache.load(audioUrl(), true), analysis);
    // Results with and without a key are separate entries, and a request for one never falls back
    // to the other.
    EXPECT_EQ(cache.load(audioUrl(), false), std::nullopt);
    EXPECT_EQ(entryNames().size(), 1u);

    // A later store replaces the entry.
    cache.store(sampleAnalysis(300), audioUrl(), true);
    EXPECT_EQ(cache.load(audioUrl(), true)->duration, 300);
    EXPECT_EQ(entryNames().size(), 1u);
}

TEST_F(AnalysisCacheTest, ChangedFilesAndSettingsMiss) {
    setModificationTime(audio, 1000, 0);
    cache.store(sampleAnalysis(), audioUrl(), true);

    setModificationTime(audio, 1001, 0);  // touched: same size, new date
    EXPECT_EQ(cache.load(audioUrl(), true), std::nullopt);
    // With the old date back the old name is computed again, so the entry is found: a miss does
    // not delete anything.
    setModificationTime(audio, 1000, 0);
    EXPECT_NE(cache.load(audioUrl(), true), std::nullopt);

    AnalysisCache other = cache;
    // A setting that affects the result is part of the name, so changing it misses.
    // `maxConcurrentTracks` changes only how the work is done and must leave the name alone.
    other.analysis.phraseBars = 16;
    EXPECT_EQ(other.load(audioUrl(), true), std::nullopt);
    other.analysis = cache.analysis;
    other.analysis.maxConcurrentTracks = 1;  // not part of the name
    EXPECT_NE(other.load(audioUrl(), true), std::nullopt);
    EXPECT_EQ(entryNames().size(), 1u);
}

TEST_F(AnalysisCacheTest, DamagedEntriesAndMissingFilesAreErrors) {
    fs::create_directories(root / "cache");
    const std::string entry = cache.entryURL(audioUrl(), true).path();
    write(entry, "garbage, not a property list");
    // An absent entry is a plain miss and gives `nullopt`, but an unreadable one throws, so
    // callers have to handle both.
    EXPECT_THROW((void)cache.load(audioUrl(), true), BinaryPropertyList::Failure);
    EXPECT_TRUE(fs::exists(entry));  // neither deleted nor replaced

    // The name needs the file's size and date, so a missing audio file fails before any entry is
    // looked up; storing fails for the same reason.
    const FileUrl missing = FileUrl::fromPath((root / "music" / "missing.mp3").string());
    try {
        (void)cache.load(missing, true);
        FAIL() << "loaded a missing file";
    } catch (const Files::Failure& f) {
        EXPECT_EQ(f.failureCase, Files::Failure::Case::notFound);
    }
    EXPECT_THROW(cache.store(sampleAnalysis(), missing, true), Files::Failure);
}

TEST_F(AnalysisCacheTest, StoreCreatesADeletedFolder) {
    cache.store(sampleAnalysis(), audioUrl(), true);
    fs::remove_all(root / "cache");
    // The folder is created on each store that needs it, not once per cache object, so a user may
    // delete it while the program runs.
    cache.store(sampleAnalysis(), audioUrl(), false);
    EXPECT_EQ(cache.load(audioUrl(), false), sampleAnalysis());
}

TEST_F(AnalysisCacheTest, KeepingResultsMovesEntriesWithTheirFile) {
    setModificationTime(audio, 5000, 0);
    cache.store(sampleAnalysis(), audioUrl(), true);  // only the keyed entry exists
    const FileUrl oldEntry = cache.entryURL(audioUrl(), true);

    // The names for the old version must be computed before the operation runs and the new ones
    // after it. Here both size and date change, from 5 bytes at 5000 to 20 bytes at 5001.
    cache.keepingResults(audioUrl(), [&] {
        write(audio, "hello, with a rating");
        setModificationTime(audio, 5001, 0);
    });
    EXPECT_FALSE(fs::exists(oldEntry.path()));
    EXPECT_EQ(cache.load(audioUrl(), true), sampleAnalysis());
    // Only entries that existed are moved; nothing is made up for the variant without a key.
    EXPECT_EQ(cache.load(audioUrl(), false), std::nullopt);
    EXPECT_EQ(entryNames().size(), 1u);
}

TEST_F(AnalysisCacheTest, KeepingResultsReplacesWhatLiesAtTheNewName) {
    setModificationTime(audio, 5000, 0);
    cache.store(sampleAnalysis(111), audioUrl(), true);
    cache.store(sampleAnalysis(222), audioUrl(), false);
    // An entry already stored for the future version of the file is overwritten.
    write(audio, "longer content");
    setModificationTime(audio, 6000, 0);
    cache.store(sampleAnalysis(999), audioUrl(), true);
    // Restores the first version's size and date exactly, so 111 and 222 are the current entries
    // again while 999 waits under the later name.
    write(audio, "hello");
    setModificationTime(audio, 5000, 0);

    cache.keepingResults(audioUrl(), [&] {
        write(audio, "longer content");
        setModificationTime(audio, 6000, 0);
    });
    // 111 has taken the place of 999, and 222 has moved beside it, so three entries have become
    // two.
    EXPECT_EQ(cache.load(audioUrl(), true)->duration, 111);
    EXPECT_EQ(cache.load(audioUrl(), false)->duration, 222);
    EXPECT_EQ(entryNames().size(), 2u);
}

TEST_F(AnalysisCacheTest, KeepingResultsWhenTheOperationFailsOrChangesNothing) {
    cache.store(sampleAnalysis(1), audioUrl(), true);
    cache.store(sampleAnalysis(2), audioUrl(), false);
    const auto before = entryNames();

    try {
        // The error must reach the caller unchanged, and since the file was not touched, its
        // entries must stay as they were.
        cache.keepingResults(audioUrl(), [] { throw std::runtime_error("rating write failed"); });
        FAIL() << "the operation's error was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "rating write failed");
    }
    EXPECT_EQ(entryNames(), before);

    // Nothing changes, so the old and new names are equal. A move that cleared its target first
    // would delete the very entry it should keep.
    cache.keepingResults(audioUrl(), [] {});
    EXPECT_EQ(entryNames(), before);
    EXPECT_EQ(cache.load(audioUrl(), true)->duration, 1);
    EXPECT_EQ(cache.load(audioUrl(), false)->duration, 2);
}

TEST_F(AnalysisCacheTest, KeepingResultsDoesNotRunTheOperationForAMissingFile) {
    bool ran = false;
    const FileUrl missing = FileUrl::fromPath((root / "music" / "missing.mp3").string());
    // The old name cannot be computed, so the call fails before the operation starts and leaves no
    // half-done change.
    EXPECT_THROW(cache.keepingResults(missing, [&] { ran = true; }), Files::Failure);
    EXPECT_FALSE(ran);

    // An operation that deletes the file: the name of its entry cannot be computed afterwards.
    cache.store(sampleAnalysis(), audioUrl(), true);
    // Here the operation has already run when the error comes, so the deletion stands. The entry
    // stays under its old name.
    EXPECT_THROW(cache.keepingResults(audioUrl(), [&] { fs::remove(audio); }), Files::Failure);
    EXPECT_EQ(entryNames().size(), 1u);
}

TEST_F(AnalysisCacheTest, UserCachesFolder) {
    const AnalysisCache user = AnalysisCache::userCaches(AppConfig::current());
    EXPECT_EQ(user.directory, FileUrl::fromPath((root / "xdg-cache" / "Ravelmint" / "analysis").string(), true));
    // Asking for the user's cache creates the XDG cache folder itself, but the application's
    // folder below it appears only with the first store.
    EXPECT_TRUE(fs::is_directory(root / "xdg-cache"));
    EXPECT_FALSE(fs::exists(root / "xdg-cache" / "Ravelmint"));
    EXPECT_EQ(user.analysis.phraseBars, 8);
    user.store(sampleAnalysis(), audioUrl(), true);
    EXPECT_EQ(user.load(audioUrl(), true), sampleAnalysis());
}

// Four threads store and load one entry 20 times each. A reader must find either the previous or
// the new entry whole, so a file written in place, byte by byte, would not do.
TEST_F(AnalysisCacheTest, ConcurrentStoresAndLoadsSeeWholeEntries) {
    const TrackAnalysis analysis = sampleAnalysis();
    std::vector<std::jthread> threads;
    std::atomic<int> damaged = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                cache.store(analysis, audioUrl(), true);
                const auto loaded = cache.load(audioUrl(), true);
                // A miss counts as damage too: each thread has just stored the entry, so it must
                // be there even while another thread replaces it.
                if (loaded != analysis) ++damaged;
            }
        });
    }
    // Destroying a `jthread` joins it, so all stores are finished before the counter and the
    // folder are checked.
    threads.clear();
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(entryNames().size(), 1u);  // no temporary files left behind
}

TEST_F(AnalysisCacheTest, StoreAtANamedEntryKeepsTheNameOfThatFileVersion) {
    // A result computed from one version of the file stays under that version's name even when
    // the file changes before it is stored, so the new version never gets the stale result.
    setModificationTime(audio, 1000, 0);
    // The name is taken before the work starts and fixes the file version the result belongs to.
    const FileUrl before = cache.entryURL(audioUrl(), false);
    EXPECT_EQ(cache.loadEntry(before), std::nullopt);
    // The size goes from 5 to 24 bytes, so the name changes whatever the clock says.
    write(audio, "rewritten while analysed");
    cache.storeEntry(sampleAnalysis(), before);
    EXPECT_EQ(cache.load(audioUrl(), false), std::nullopt);
    // Reached by its name, the entry is still found, because `loadEntry` goes by the name given
    // and not by the file's present state.
    EXPECT_EQ(cache.loadEntry(before), sampleAnalysis());
    EXPECT_EQ(entryNames(), std::vector<std::string>{before.lastPathComponent()});
}
