/*
 * Checks how a TrackRow turns a Track into what the list shows: texts, key, energy, rating, tempo
 * cell, status and opacity. The helpers build a ready track and, where needed, an analysis; each
 * test then changes a few fields and builds a new row to see the effect. The tempo cell and the
 * rating step are checked through static functions that need no track. The tests share no state,
 * and most walk a table of inputs with the expected results beside them.
 */
#include "app/tracklist/TrackRow.h"

#include "app/support/AppTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The path alone decides the fallback title and whether a rating is shown, so each test picks it
// with care. The status is set to ready by hand, as the entry starts out as being read.
Track track(const std::string& path) {
    SetEntry entry;
    entry.id = Uuid::random();
    entry.file = FileUrl::fromPath(path);
    Track made = Track::reading(entry);
    made.status = Track::Status::ready();
    return made;
}

TrackAnalysis analysis(double bpm, double seconds, std::optional<CamelotKey> key = std::nullopt,
                       std::optional<std::int64_t> energy = std::nullopt) {
    TrackAnalysis made;
    made.grid.bpm = bpm;
    made.duration = seconds;
    made.detectedKey = key;
    made.detectedEnergy = energy;
    return made;
}

// A row with no split part that is neither playing nor played; tests of those arguments call the
// constructor themselves.
TrackRow row(const Track& track, double setBPM = 124) { return TrackRow(1, track, std::nullopt, setBPM, false, false); }

}  // namespace

TEST(TrackRow, TempoCellShowsTheStretchToTheSetTempo) {
    struct Case {
        double bpm;
        double setBPM;
        const char* stretch;
        const char* tempo;
        bool highlighted;
        const char* help;
    };
    // The stretch is set tempo over track tempo, less one: 126 / 120 gives +5.0 %. The 125 BPM
    // pair brackets the highlight limit at 6 %: 117.6 gives -5.92 % and stays plain, 117.4 gives
    // -6.08 % and is highlighted.
    const Case cases[] = {
        {120, 126, "+5.0%", "120.0", false, "Stretched +5.0% to the set tempo"},
        {120, 128, "+6.7%", "120.0", true, "Stretched +6.7% to the set tempo"},
        {125, 117.6, "-5.9%", "125.0", false, "Stretched -5.9% to the set tempo"},
        {125, 117.4, "-6.1%", "125.0", true, "Stretched -6.1% to the set tempo"},
        // Below 0.05 % either way no stretch is written; the help still gives it.
        {120, 120 * 1.0003, "", "120.0", false, "Stretched +0.0% to the set tempo"},
        {120, 120 * 0.9996, "", "120.0", false, "Stretched -0.0% to the set tempo"},
        {120, 120 * 1.0006, "+0.1%", "120.0", false, "Stretched +0.1% to the set tempo"},
        {120, 120, "", "120.0", false, "Stretched +0.0% to the set tempo"},
    };
    for (const Case& c : cases) {
        const TrackRow::Tempo cell = TrackRow::tempoCell(c.bpm, c.setBPM);
        EXPECT_EQ(cell.stretch, QString::fromUtf8(c.stretch)) << c.setBPM;
        EXPECT_EQ(cell.bpm, QString::fromUtf8(c.tempo)) << c.setBPM;
        EXPECT_EQ(cell.highlighted, c.highlighted) << c.setBPM;
        EXPECT_EQ(cell.help, QString::fromUtf8(c.help)) << c.setBPM;
    }
}

TEST(TrackRow, CellsFallBackFromTagsToAnalysisToFile) {
    // Only the last extension is cut, so the title keeps ".final".
    Track bare = track("/music/Night Drive.final.mp3");
    // Part seconds are dropped: 245.4 is 4 minutes and 5.4 seconds, shown as 4:05.
    bare.headerDuration = 245.4;
    const TrackRow plain = row(bare);
    EXPECT_EQ(plain.title, "Night Drive.final");
    EXPECT_EQ(plain.artist, "");
    EXPECT_EQ(plain.genre, "");
    EXPECT_EQ(plain.key, std::nullopt);
    EXPECT_EQ(plain.energy, std::nullopt);
    EXPECT_EQ(plain.tempo, std::nullopt);
    EXPECT_EQ(plain.time, "4:05");
    bare.headerDuration.reset();
    EXPECT_EQ(row(bare).time, "");

    // Tags win over the analysis for key and energy; only the analysed tempo shows.
    Track tagged = track("/music/b.mp3");
    tagged.tags.title = "Title";
    tagged.tags.artist = "Artist";
    tagged.tags.genre = "House";
    tagged.tags.key = CamelotKey{8, CamelotKey::Mode::minor};
    tagged.tags.energy = 7;
    // Differs from the analysed 122 so that a tempo taken from the tags would show up below.
    tagged.tags.bpm = 99;
    // Would read 0:10; the analysed 301 seconds win and give 5:01.
    tagged.headerDuration = 10;
    tagged.analysis = std::make_shared<const TrackAnalysis>(analysis(122, 301, CamelotKey{3, CamelotKey::Mode::major}, 4));
    const TrackRow full = row(tagged);
    EXPECT_EQ(full.title, "Title");
    EXPECT_EQ(full.artist, "Artist");
    EXPECT_EQ(full.genre, "House");
    EXPECT_EQ(full.key, (CamelotKey{8, CamelotKey::Mode::minor}));
    EXPECT_EQ(full.energy, 7);
    ASSERT_TRUE(full.tempo.has_value());
    EXPECT_EQ(full.tempo->bpm, "122.0");
    EXPECT_EQ(full.time, "5:01");

    // Without the tags, the same analysis now supplies both values.
    tagged.tags.key.reset();
    tagged.tags.energy.reset();
    EXPECT_EQ(row(tagged).key, (CamelotKey{3, CamelotKey::Mode::major}));
    EXPECT_EQ(row(tagged).energy, 4);
}

TEST(TrackRow, RatingStepsAndOnlyRateableFilesHaveStars) {
    // Stars cycle 0, 1, 2, 3 and back to 0; a value above 3, such as 5, also returns to 0.
    const std::pair<std::int64_t, std::int64_t> steps[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 0}};
    for (const auto& [from, to] : steps) EXPECT_EQ(TrackRow::nextRating(from), to) << from;

    struct Case {
        const char* path;
        std::optional<std::int64_t> tagRating;
        std::optional<std::int64_t> shown;
    };
    // A rateable file without a rating shows 0, which differs from no value: the m4a shows none
    // although its tag holds 2. The case of the extension does not matter.
    const Case cases[] = {
        {"/m/a.mp3", std::nullopt, 0}, {"/m/a.MP3", 2, 2},         {"/m/a.flac", 3, 3},
        {"/m/a.wav", 1, 1},            {"/m/a.aiff", std::nullopt, 0}, {"/m/a.m4a", 2, std::nullopt},
        {"/m/a.ogg", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Track made = track(c.path);
        made.tags.rating = c.tagRating;
        EXPECT_EQ(row(made).rating, c.shown) << c.path;
    }
}

TEST(TrackRow, StatusPlayingAndSplitParts) {
    Track made = track("/m/a.mp3");
    made.status = Track::Status::failed("The file could not be decoded.");
    EXPECT_EQ(row(made).status, (TrackRow::Status{TrackRow::Symbol::warning, "The file could not be decoded."}));
    for (const auto& pending : {Track::Status::reading(), Track::Status::analyzing()}) {
        made.status = pending;
        EXPECT_EQ(row(made).status, (TrackRow::Status{TrackRow::Symbol::hourglass, "Analyzing…"}));
    }
    made.status = Track::Status::ready();
    EXPECT_EQ(row(made).status.symbol, TrackRow::Symbol::none);

    struct Case {
        bool isPlaying;
        bool wasPlayed;
        double opacity;
    };
    // Only a row that was played and is not playing now is dimmed; playing again restores full
    // opacity.
    for (const Case& c : {Case{false, false, 1.0}, Case{false, true, 0.4}, Case{true, true, 1.0}, Case{true, false, 1.0}})
        EXPECT_EQ(TrackRow(1, made, std::nullopt, 124, c.isPlaying, c.wasPlayed).opacity(), c.opacity);

    // The range is joined by an en dash, not a hyphen.
    EXPECT_EQ(TrackRow(1, made, std::pair<std::int64_t, std::int64_t>{16, 48}, 124, false, false).partText(), "bars 16–48");
    EXPECT_EQ(row(made).partText(), "");
}
