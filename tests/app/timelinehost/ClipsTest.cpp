/*
 * Checks how TimelineClips turns a planned layout and a track list into the clips a timeline
 * shows. Tests build their tracks with track(), place them with layout() and compare the resulting
 * clips with the planned entries and the tracks' own data. Layouts are made by hand, without a
 * planner or document, so a test can bend single entries before the clips are built. The last test
 * also goes through TimelineClips::fill and holds it to the result of TimelineClips::clips.
 */
#include "app/timelinehost/TimelineClips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One track of a set: what its tags say, what its analysis found and how far it has come.
struct TrackSpec {
    std::optional<std::string> tagTitle{};
    std::optional<std::string> tagArtist{};
    std::optional<CamelotKey> tagKey{};
    std::optional<std::int64_t> tagEnergy{};
    std::optional<double> tagBPM{};
    // When false, track() leaves the analysis null and ignores detectedKey and detectedEnergy.
    bool analysed = true;
    std::optional<CamelotKey> detectedKey{};
    std::optional<std::int64_t> detectedEnergy{};
    Track::Status status = Track::Status::ready();
    // The second dot matters: a title taken from this name is "Deep Song.final", which shows that
    // only the last extension is dropped.
    std::string file = "/music/Deep Song.final.flac";
};

// Each call draws a new random id, so two tracks from equal specs are still different tracks; a
// test has to keep the ones it laid out. Status and analysis are set independently, so a ready
// track without analysis, or a reading one with it, can be made.
Track track(const TrackSpec& spec) {
    SetEntry entry;
    entry.id = Uuid::random();
    entry.file = FileUrl::fromPath(spec.file);
    Track made = Track::reading(entry);
    made.tags.title = spec.tagTitle;
    made.tags.artist = spec.tagArtist;
    made.tags.key = spec.tagKey;
    made.tags.energy = spec.tagEnergy;
    made.tags.bpm = spec.tagBPM;
    if (spec.analysed) {
        TrackAnalysis analysis;
        // Differs from the set tempos and the tag tempo used below, so a clip's bpm of 126 can
        // only come from the analysis.
        analysis.grid.bpm = 126;
        analysis.detectedKey = spec.detectedKey;
        analysis.detectedEnergy = spec.detectedEnergy;
        made.analysis = std::make_shared<const TrackAnalysis>(analysis);
    }
    made.status = spec.status;
    return made;
}

// A layout of one placed entry per track, one after the other.
SetLayout layout(const std::vector<Track>& tracks, double bpm) {
    SetLayout result;
    result.bpm = bpm;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Every entry is 32 bars long with no overlap, so three tracks start at bars 0, 32 and 64.
        result.entries.emplace_back(tracks[i].id(), tracks[i].entry.file, std::int64_t(i) * 32, 0, 32, 0, Swaps{}, SwapBands{}, 0, 0, 32,
                                    std::nullopt);
    }
    return result;
}

const CamelotKey key8A{8, CamelotKey::Mode::minor};
const CamelotKey key9A{9, CamelotKey::Mode::minor};

}  // namespace

TEST(TimelineClips, PositionsGiveLanesNeighboursAndTheFirstClip) {
    // Covers an empty set, a clip that is first and last at once, and five clips whose lanes run
    // 0, 1, 0, 1, 0.
    for (const std::size_t count : {0u, 1u, 5u}) {
        std::vector<Track> tracks;
        for (std::size_t i = 0; i < count; ++i) tracks.push_back(track({.tagKey = key8A}));
        const SetLayout planned = layout(tracks, 124);
        const std::vector<TimelineClip> clips = TimelineClips::clips(planned, tracks);
        ASSERT_EQ(clips.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const TimelineClip& clip = clips[i];
            EXPECT_EQ(clip.id(), tracks[i].id()) << i;
            EXPECT_EQ(clip.placed, planned.entries[i]) << i;
            EXPECT_EQ(clip.lane, int(i % 2)) << i;
            EXPECT_EQ(clip.isFirst, i == 0) << i;
            EXPECT_EQ(clip.setBPM, 124);
            // The last clip goes into nothing, so both its next entry and its next key must be
            // empty.
            const bool last = i + 1 == count;
            EXPECT_EQ(clip.next, last ? std::nullopt : std::optional<PlacedEntry>(planned.entries[i + 1])) << i;
            EXPECT_EQ(clip.nextKey, last ? std::nullopt : std::optional<CamelotKey>(key8A)) << i;
        }
    }
}

// A track that cannot sound has an entry of no length: its clip shows nowhere, and the clips
// around it are neighbours and take turns in the lanes as though it were not there.
TEST(TimelineClips, ATrackOfNoLengthIsSkippedByItsNeighboursAndTheLanes) {
    std::vector<Track> tracks;
    // Only track 3 has key 9A, so the nextKey check below can tell it from the skipped track 2,
    // which has 8A.
    for (int i = 0; i < 5; ++i) tracks.push_back(track({.tagKey = i == 3 ? key9A : key8A}));
    SetLayout planned = layout(tracks, 120);
    for (const std::size_t failed : {0u, 2u}) {
        // Equal cues give the entry no length, and it is put where the following entry starts:
        // entry 0 moves to bar 32 and entry 2 to bar 96.
        planned.entries[failed].cueOutBar = planned.entries[failed].cueInBar;
        planned.entries[failed].startBar = planned.entries[failed + 1].startBar;
    }
    const std::vector<TimelineClip> clips = TimelineClips::clips(planned, tracks);
    ASSERT_EQ(clips.size(), 5u);
    // Clips 1, 3 and 4 have length and take lanes 0, 1, 0. A clip's lane follows from how many
    // clips with length stand before it, and isFirst means there are none, so clips 0 and 1 both
    // have it. Clip 2 has one before it and gets lane 1, the same as clip 3. The next entry skips
    // those without length too: 1 leads to 3, not to 2.
    const struct Expected {
        int lane;
        bool isFirst;
        std::optional<std::size_t> next;
    } expected[] = {{0, true, 1}, {0, true, 3}, {1, false, 3}, {1, false, 4}, {0, false, std::nullopt}};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(clips[i].lane, expected[i].lane) << i;
        EXPECT_EQ(clips[i].isFirst, expected[i].isFirst) << i;
        EXPECT_EQ(clips[i].next, expected[i].next ? std::optional(planned.entries[*expected[i].next]) : std::nullopt) << i;
    }
    EXPECT_EQ(clips[1].nextKey, key9A) << "the key of the clip it goes into";
}

TEST(TimelineClips, BarDurationIs240OverTheSetTempo) {
    const std::vector<Track> tracks{track({})};
    // 240 / 120 = 2 and 240 / 128 = 1.875 are both exact in binary, so the doubles can be compared
    // without a tolerance.
    for (const auto& [bpm, seconds] : {std::pair{120.0, 2.0}, std::pair{128.0, 1.875}}) {
        EXPECT_EQ(TimelineClips::clips(layout(tracks, bpm), tracks)[0].barDuration, seconds) << bpm;
    }
}

TEST(TimelineClips, TagsComeFirstTheAnalysisFillsIn) {
    // Key and energy prefer the tag: 8A wins over the detected 9A, and 7 over 4. The title falls
    // back to the file name only when the tag is absent; an empty tag stays an empty title. A
    // missing artist stays missing even when the title falls back.
    const struct Case {
        const char* name;
        TrackSpec spec;
        QString title;
        std::optional<QString> artist;
        std::optional<CamelotKey> key;
        std::optional<std::int64_t> energy;
        // Follows the analysis grid alone in these cases: a tag tempo of 128 without analysis
        // still leaves the clip without a tempo.
        std::optional<double> bpm;
    } cases[] = {
        {"tags and analysis", {.tagTitle = "Song", .tagArtist = "Artist", .tagKey = key8A, .tagEnergy = 7, .detectedKey = key9A, .detectedEnergy = 4},
         "Song", QString("Artist"), key8A, 7, 126},
        {"analysis only", {.detectedKey = key9A, .detectedEnergy = 4}, "Deep Song.final", std::nullopt, key9A, 4, 126},
        {"artist but no title", {.tagArtist = "Artist"}, "Deep Song.final", QString("Artist"), std::nullopt, std::nullopt, 126},
        {"an empty title tag", {.tagTitle = ""}, "", std::nullopt, std::nullopt, std::nullopt, 126},
        {"tag tempo without analysis", {.tagKey = key8A, .tagEnergy = 3, .tagBPM = 128, .analysed = false},
         "Deep Song.final", std::nullopt, key8A, 3, std::nullopt},
        {"nothing known", {.analysed = false}, "Deep Song.final", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<Track> tracks{track(c.spec)};
        // at(0) throws if no clip came back, so the test fails there instead of reading past the
        // end.
        const TimelineClip clip = TimelineClips::clips(layout(tracks, 120), tracks).at(0);
        EXPECT_EQ(clip.title, c.title) << c.name;
        EXPECT_EQ(clip.artist, c.artist) << c.name;
        EXPECT_EQ(clip.key, c.key) << c.name;
        EXPECT_EQ(clip.energy, c.energy) << c.name;
        EXPECT_EQ(clip.bpm, c.bpm) << c.name;
        EXPECT_EQ(clip.analysis != nullptr, c.spec.analysed) << c.name;
        // The cases without analysis have nothing to dereference. Contents are compared here; that
        // the object itself is shared is checked in ClipsShareTheirTracksAnalyses.
        if (clip.analysis) {
            EXPECT_EQ(*clip.analysis, *tracks[0].analysis) << c.name;
        }
    }
}

TEST(TimelineClips, StatusGivesPendingOrTheFailureMessage) {
    // All these tracks carry an analysis, so a pending clip owes it to the status and not to
    // missing results. A failed track is no longer pending and passes its message on unchanged.
    const struct Case {
        Track::Status status;
        bool pending;
        std::optional<QString> failure;
    } cases[] = {
        {Track::Status::reading(), true, std::nullopt},
        {Track::Status::analyzing(), true, std::nullopt},
        {Track::Status::ready(), false, std::nullopt},
        {Track::Status::failed("The file could not be read"), false, QString("The file could not be read")},
    };
    for (const Case& c : cases) {
        const std::vector<Track> tracks{track({.status = c.status})};
        const TimelineClip clip = TimelineClips::clips(layout(tracks, 120), tracks).at(0);
        EXPECT_EQ(clip.isPending, c.pending) << int(c.status.kind);
        EXPECT_EQ(clip.failure, c.failure) << int(c.status.kind);
    }
}

TEST(TimelineClips, ListsOfDifferentLengthsPairOnlyTheCommonPrefix) {
    const std::vector<Track> tracks{track({.tagTitle = "A"}), track({.tagTitle = "B"})};
    // Three entries against two tracks: the third entry's track is not in the list, so it gets no
    // clip.
    const SetLayout planned = layout({tracks[0], tracks[1], track({})}, 120);
    const std::vector<TimelineClip> clips = TimelineClips::clips(planned, tracks);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[1].title, "B");
    // The other way round, one entry against two tracks gives one clip.
    EXPECT_EQ(TimelineClips::clips(layout({tracks[0]}, 120), tracks).size(), 1u);
}

TEST(TimelineClips, ClipsShareTheirTracksAnalyses) {
    std::vector<Track> tracks{track({.detectedKey = key8A}), track({.detectedKey = key9A}), track({.analysed = false})};
    const SetLayout planned = layout(tracks, 120);
    const std::vector<TimelineClip> shown = TimelineClips::clips(planned, tracks);
    // Comparing shared pointers compares addresses, so an equal copy of the analysis would fail
    // here.
    EXPECT_EQ(shown[0].analysis, tracks[0].analysis) << "the track's own object, not a copy";
    EXPECT_EQ(shown[2].analysis, nullptr);
    // The analysis is held as const, so a change means copying it, editing the copy and giving the
    // track a new object. Clips built earlier keep the old one.
    TrackAnalysis redone = *tracks[1].analysis;
    redone.detectedKey = key8A;
    tracks[1].analysis = std::make_shared<const TrackAnalysis>(redone);
    const std::vector<TimelineClip> rebuilt = TimelineClips::clips(planned, tracks);
    EXPECT_EQ(rebuilt[0].analysis, shown[0].analysis) << "unchanged: the same object";
    EXPECT_EQ(rebuilt[1].analysis, tracks[1].analysis) << "replaced: the track's new analysis";
    // Track 1 has no key tag, so its key must change from 9A to 8A along with the analysis.
    EXPECT_EQ(rebuilt[1].key, key8A);
}

// The window writes each update's clips over the clips of an earlier one: nothing of the
// clip that stood at a position before may show through, whatever it held.
TEST(TimelineClips, ClipsWrittenOverOthersAreTheClipsMadeAfresh) {
    // Between them these fill the optional fields that could linger: title, artist, key and energy
    // tags, a failure message, and a detected key.
    const std::vector<Track> before = {track({.tagTitle = "Old", .tagArtist = "Someone", .tagKey = key8A, .tagEnergy = 7}),
                                       track({.status = Track::Status::failed("Unreadable file")}), track({.detectedKey = key9A})};
    // Chosen to lack what stood at the same position: clip 0 loses its tags and analysis, clip 1
    // its failure, clip 2 its analysis and key.
    const std::vector<Track> after = {track({.analysed = false, .status = Track::Status::reading()}),
                                      track({.tagTitle = "New", .detectedEnergy = 3}), track({.analysed = false})};
    // Three new clips are written over none, fewer, as many and more, so fill has to grow the
    // list, keep its size and shrink it.
    for (const std::size_t shownBefore : {0u, 2u, 3u, 5u}) {
        std::vector<Track> earlier = before;
        while (earlier.size() < shownBefore) earlier.push_back(track({.tagArtist = "Filler"}));
        // The loop above has already padded the list to at least this size, so this only ever
        // cuts.
        earlier.resize(shownBefore);
        std::vector<TimelineClip> reused = TimelineClips::clips(layout(earlier, 120), earlier);
        // The tempo goes from 120 to 128 as well, so a stale setBPM or barDuration would show.
        TimelineClips::fill(reused, layout(after, 128), after);
        const std::vector<TimelineClip> fresh = TimelineClips::clips(layout(after, 128), after);
        ASSERT_EQ(reused.size(), fresh.size()) << shownBefore;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            const TimelineClip& a = reused[i];
            const TimelineClip& b = fresh[i];
            // Fields are compared one by one, so a field added to TimelineClip is covered only
            // once it is added here. Analyses are compared by address, which works because both
            // lists come from the same tracks.
            EXPECT_TRUE(a.placed == b.placed && a.next == b.next && a.barDuration == b.barDuration && a.isFirst == b.isFirst &&
                        a.lane == b.lane && a.title == b.title && a.artist == b.artist && a.key == b.key &&
                        a.nextKey == b.nextKey && a.bpm == b.bpm && a.setBPM == b.setBPM && a.energy == b.energy &&
                        a.analysis == b.analysis && a.isPending == b.isPending && a.failure == b.failure)
                << "clip " << i << " over " << shownBefore << " earlier clips";
        }
    }
}
