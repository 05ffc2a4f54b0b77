/*
 * Checks what the two decks show for a set of clips at a given time, from the choice of clip down
 * to the printed texts. DeckFace picks a clip per lane and says whether it is on air; that face,
 * the clip and the time then feed the bar counts, phrase pips, played mark, state line and clock.
 * Clips come from DeckClips, where a bar lasts 2 seconds by default, and at turns bars after a
 * clip's start into set seconds. Most expectations are therefore bar arithmetic that can be redone
 * by hand. Several tests cover degenerate input such as empty sets, zero bar durations and NaN
 * times.
 */
#include "app/decks/DeckFace.h"
#include "app/decks/DeckMarks.h"
#include "app/decks/DeckTexts.h"
#include "app/widgets/Theme.h"
#include "DeckClips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using DeckClips::at;

namespace {

// Three 64-bar clips overlapping by 16: lane 0 plays bars 0–64 and 96–160, lane 1 48–112.
std::vector<TimelineClip> threeClips() {
    return DeckClips::set({{64, 0}, {64, 16}, {64, 16}});
}

// The phase is left empty, so these expected faces match only clips without an analysis or without
// a section at the bar shown.
DeckFace onAir(const TimelineClip& clip) {
    return DeckFace{clip.placed.id, true, std::nullopt};
}

DeckFace waiting(const TimelineClip& clip) {
    return DeckFace{clip.placed.id, false, std::nullopt};
}

}  // namespace

// ---- Faces

TEST(DeckFaces, WithoutClipsNameNothing) {
    const std::vector<DeckFace> faces = DeckFace::faces({}, 0);
    // There is one face per lane even when there is nothing to show, so callers can index both
    // lanes.
    ASSERT_EQ(faces.size(), 2u);
    for (const DeckFace& face : faces) EXPECT_EQ(face, DeckFace{});
}

TEST(DeckFaces, FollowTheClipsOfEachLaneAlongTheSet) {
    const std::vector<TimelineClip> clips = threeClips();
    struct Case {
        const char* when;
        double time;
        DeckFace lane0, lane1;
    };
    // In bars of the set, the cases stand at 0, 50, 64, 112 and 196, and the last one at −5
    // seconds. Bar 50 lies in the overlap from 48 to 64, so both lanes are on air there.
    const Case cases[] = {
        {"at the start", 0, onAir(clips[0]), waiting(clips[1])},
        {"during the overlap", at(clips[0], 50), onAir(clips[0]), onAir(clips[1])},
        // The end is open: the ended clip gives way to the later clip of its lane.
        {"at the first clip's end", at(clips[0], 64), waiting(clips[2]), onAir(clips[1])},
        // Lane 1 has no later clip and keeps its ended one.
        {"at the second clip's end", at(clips[1], 64), onAir(clips[2]), waiting(clips[1])},
        {"after the set", at(clips[2], 100), waiting(clips[2]), waiting(clips[1])},
        {"before the set", -5, waiting(clips[0]), waiting(clips[1])},
    };
    for (const Case& c : cases) {
        const std::vector<DeckFace> faces = DeckFace::faces(clips, c.time);
        EXPECT_EQ(faces[0], c.lane0) << c.when;
        EXPECT_EQ(faces[1], c.lane1) << c.when;
    }
    // A single clip occupies lane 0 only, so lane 1 keeps the default face rather than borrowing
    // the clip.
    const std::vector<DeckFace> one = DeckFace::faces(DeckClips::set({{64}}), 10);
    EXPECT_TRUE(one[0].onAir);
    EXPECT_EQ(one[1], DeckFace{});
}

TEST(DeckFaces, TakeThePhaseOfTheFirstSectionHoldingTheTrackBar) {
    std::vector<TimelineClip> clips = DeckClips::set({{64, 0, 16}, {64, 16}});
    clips[0].analysis = DeckClips::analysis({{Phase::intro, 0, 16},
                                             {Phase::groove, 16, 32},
                                             {Phase::drop, 32, 80},
                                             {Phase::breakdown, 30, 40}});
    // The cue-in is bar 16, where the intro ends and the groove begins: a section holds its start
    // bar but not its end bar.
    EXPECT_EQ(DeckFace::faces(clips, at(clips[0], 0))[0].phase, Phase::groove);
    // Track bar 16 + 19 = 35 lies in the drop and the later breakdown: the drop comes first.
    EXPECT_EQ(DeckFace::faces(clips, at(clips[0], 19.9))[0].phase, Phase::drop);
    // A finished lane shows its last clip with the phase at its cue-in bar.
    const DeckFace finished = DeckFace::faces(clips, at(clips[1], 60))[0];
    // At set bar 48 + 60 = 108 the first clip is long over and lane 0 has no later one. Its cue-in
    // bar, 16, gives the groove, not the bar where it ended.
    EXPECT_FALSE(finished.onAir);
    EXPECT_EQ(finished.clip, clips[0].placed.id);
    EXPECT_EQ(finished.phase, Phase::groove);
    // No analysis, or no section holding the bar: no phase.
    EXPECT_EQ(DeckFace::faces(clips, at(clips[1], 1))[1].phase, std::nullopt);
    clips[0].analysis = DeckClips::analysis({{Phase::intro, 0, 8}});
    // One bar in, the track is at bar 17, past the only section's end at 8.
    EXPECT_EQ(DeckFace::faces(clips, at(clips[0], 1))[0].phase, std::nullopt);
}

TEST(DeckFaces, StoredFacesStandUntilTheyNameARemovedClip) {
    std::vector<TimelineClip> clips = threeClips();
    // Taken at time 0, when lane 0 is on air and lane 1 is waiting. At bar 60 freshly computed
    // faces would have both on air, so getting the stored ones back shows that nothing was
    // recomputed.
    const std::vector<DeckFace> stored = DeckFace::faces(clips, 0);
    // Still valid though the time moved on: the live refresh replaces them.
    EXPECT_EQ(DeckFace::current(stored, clips, at(clips[0], 60)), stored);
    // With no stored faces at all, they are computed for the given time.
    EXPECT_EQ(DeckFace::current({}, clips, at(clips[0], 60)), DeckFace::faces(clips, at(clips[0], 60)));
    // Faces of an empty set do not stand for a set with clips; a lane without clips keeps its
    // empty face.
    const std::vector<DeckFace> empty = DeckFace::faces({}, 0);
    EXPECT_EQ(DeckFace::current(empty, clips, 0), DeckFace::faces(clips, 0));
    const std::vector<TimelineClip> one(clips.begin(), clips.begin() + 1);
    const std::vector<DeckFace> laneZeroOnly = {DeckFace::faces(one, 0)[0], DeckFace{}};
    EXPECT_EQ(DeckFace::current(laneZeroOnly, one, at(one[0], 60)), laneZeroOnly);
    clips.erase(clips.begin());
    // Lane 0's stored face names the erased clip, and that one mismatch replaces both faces. Lane
    // 1's clip still exists and was stored as waiting, but at set bar 48 + 10 = 58 it is on air,
    // and the result must say so.
    const std::vector<DeckFace> replaced = DeckFace::current(stored, clips, at(clips[0], 10));
    EXPECT_EQ(replaced, DeckFace::faces(clips, at(clips[0], 10)));
    EXPECT_NE(replaced[0].clip, stored[0].clip);
}

// A track that cannot sound has a clip of no length where the set goes on, in the lane the
// next clip would take: no deck shows it, as the next clip of its lane or as the lane's last,
// and a stored face that names one gives way.
TEST(DeckFaces, PassOverClipsOfTracksThatCannotSound) {
    std::vector<TimelineClip> clips = threeClips();
    const auto failed = [](std::int64_t startBar, int lane) {
        TimelineClip clip;
        clip.placed.id = Uuid::random();
        clip.placed.startBar = startBar;
        clip.barDuration = DeckClips::barDuration;
        clip.lane = lane;
        clip.failure = QStringLiteral("The file could not be read.");
        return clip;
    };
    // The failed clip shares start bar 96 and lane 0 with the third clip and comes before it in
    // the list, so a plain search for the lane's next clip would find it first.
    clips.insert(clips.begin() + 2, failed(96, 0));  // before the third clip
    clips.push_back(failed(160, 1));                  // after the last
    // The reference is taken after both insertions, because growing the vector would invalidate an
    // earlier one. The third clip has moved from index 2 to 3.
    const TimelineClip& third = clips[3];
    struct Case {
        const char* when;
        double time;
        DeckFace lane0, lane1;
    };
    // At set bar 116 the second clip, which ended at 112, must stay in lane 1 although a failed
    // clip is still to come there; after the set that failed clip must not count as the lane's
    // last either.
    const Case cases[] = {
        {"at the first clip's end", at(clips[0], 64), waiting(third), onAir(clips[1])},
        {"during the third clip", at(third, 20), onAir(third), waiting(clips[1])},
        {"after the set", at(third, 100), waiting(third), waiting(clips[1])},
    };
    for (const Case& c : cases) {
        const std::vector<DeckFace> faces = DeckFace::faces(clips, c.time);
        EXPECT_EQ(faces[0], c.lane0) << c.when;
        EXPECT_EQ(faces[1], c.lane1) << c.when;
    }
    // clips[2] is the failed clip. It is still in the list, so being present is not enough for a
    // stored face to stand.
    const std::vector<DeckFace> stored{waiting(clips[2]), onAir(clips[1])};
    EXPECT_EQ(DeckFace::current(stored, clips, at(clips[0], 64)), DeckFace::faces(clips, at(clips[0], 64)));
}

TEST(DeckFaces, DegradeWithoutABarDurationOrATime) {
    // A bar duration of 0 makes it impossible to turn bars into seconds, so no clip counts as on
    // air and no transition is announced.
    std::vector<TimelineClip> clips = DeckClips::set({{64}, {64, 16}}, 0);
    const std::vector<DeckFace> faces = DeckFace::faces(clips, 10);
    EXPECT_FALSE(faces[0].onAir);
    EXPECT_EQ(DeckMoment(clips[0], 10), DeckMoment());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    clips = threeClips();
    EXPECT_FALSE(DeckFace::faces(clips, nan)[0].onAir);
    EXPECT_EQ(DeckMoment(clips[0], nan), DeckMoment());
    // Even with a face that claims to be on air, a NaN time falls back to the first bar.
    EXPECT_EQ(DeckBars::currentBar(clips[0], onAir(clips[0]), nan), 1);
}

// ---- Moments

TEST(DeckMoments, CountTowardsAndThroughTheOutgoingTransition) {
    // The second entry overlaps by 16, so the first clip's mix-out starts at its bar 64 − 16 = 48.
    const std::vector<TimelineClip> clips = DeckClips::set({{64}, {64, 16}});
    const TimelineClip& clip = clips[0];
    const double bar = clip.barDuration;
    struct Case {
        double played;
        DeckMoment moment;
    };
    // Bars are rounded up while seconds stay exact: at 40.5 there are 7.5 bars to go, shown as 8,
    // with 15 seconds left. During the mix the count runs to the clip's end, so 63.2 leaves 0.8
    // bars, shown as 1.
    for (const Case& c : {Case{0, DeckMoment::mixOutAhead(48, 48 * bar)}, Case{40.0, DeckMoment::mixOutAhead(8, 8 * bar)},
                          Case{40.5, DeckMoment::mixOutAhead(8, 7.5 * bar)}, Case{47.5, DeckMoment::mixOutAhead(1, 0.5 * bar)},
                          Case{48.0, DeckMoment::mixingOut(16)}, Case{63.2, DeckMoment::mixingOut(1)}}) {
        const DeckMoment moment(clip, at(clip, c.played));
        EXPECT_EQ(moment.kind, c.moment.kind) << c.played;
        EXPECT_EQ(moment.bars, c.moment.bars) << c.played;
        EXPECT_EQ(moment.barsLeft, c.moment.barsLeft) << c.played;
        // The seconds come from floating-point arithmetic and get a tolerance; the bar counts are
        // whole and must match exactly.
        EXPECT_NEAR(moment.seconds, c.moment.seconds, 1e-9) << c.played;
    }
}

TEST(DeckMoments, MixInOnlyAfterTheFirstClip) {
    std::vector<TimelineClip> clips = DeckClips::set({{64}, {64, 8}, {64, 0}});
    // The mix-in counts the bar being played, from 1: 2.5 bars played is bar 3 of 8, and 7.99 is
    // still bar 8.
    EXPECT_EQ(DeckMoment(clips[1], at(clips[1], 2.5)), DeckMoment::mixingIn(3, 8));
    EXPECT_EQ(DeckMoment(clips[1], at(clips[1], 7.99)), DeckMoment::mixingIn(8, 8));
    // At 8 bars the mix-in is over; the next entry cuts in without overlap.
    EXPECT_EQ(DeckMoment(clips[1], at(clips[1], 8)), DeckMoment());
    // The last clip plays on.
    EXPECT_EQ(DeckMoment(clips[2], at(clips[2], 1)), DeckMoment());
    // An overlap on the first clip is ignored, as there is nothing before it. It goes straight to
    // announcing its mix-out, which depends on the overlap held in next.
    clips[0].placed.overlapBars = 4;
    EXPECT_EQ(DeckMoment(clips[0], at(clips[0], 1)).kind, DeckMoment::Kind::mixOutAhead);
}

// ---- Bars and phrases

TEST(DeckPhrases, CountFromTheGridsPhraseOffset) {
    struct Case {
        std::int64_t trackBar, offset, index, number;
    };
    // The offset is first reduced to 0 to 7, and the distance from it is divided by 8 rounding
    // down. For bar 37 and offset 2, 35 is 4 phrases and 3 bars. Bars before a non-zero offset
    // form phrase 1, so the number is 4 + 2 = 6; with offset 0 it is 4 + 1 = 5. Offset 8 acts as 0
    // and −3 as 5, which puts bar 9 at index 4 of phrase 2.
    for (const Case& c : {Case{37, 0, 5, 5}, Case{37, 2, 3, 6}, Case{1, 2, 7, 1}, Case{0, 2, 6, 1}, Case{2, 2, 0, 2},
                          Case{37, 8, 5, 5}, Case{0, 0, 0, 1}, Case{-1, 0, 7, 0}, Case{9, -3, 4, 2}}) {
        EXPECT_EQ(DeckBars::phraseIndex(c.trackBar, c.offset, 8), c.index) << c.trackBar << " offset " << c.offset;
        EXPECT_EQ(DeckBars::phraseNumber(c.trackBar, c.offset, 8), c.number) << c.trackBar << " offset " << c.offset;
    }
}

TEST(DeckPhrases, LabelAndPipsFollowTheTrackBar) {
    std::vector<TimelineClip> clips = DeckClips::set({{96, 0, 32}, {64, 16}});
    TimelineClip& clip = clips[0];
    const DeckFace face = onAir(clip);
    const double time = at(clip, 5.5);
    // After 5.5 bars the sixth bar is playing. currentBar counts from 1 within the clip, while
    // trackBar counts from 0 in the track: 32 + 5 = 37.
    EXPECT_EQ(DeckBars::currentBar(clip, face, time), 6);
    EXPECT_EQ(DeckBars::trackBar(clip, face, time), 37);
    EXPECT_EQ(DeckTexts::phraseLabel(clip, face, time, 8), "Phrase 5");
    EXPECT_EQ(PhrasePips::of(clip, face, time, 8).bar, 5);
    clip.analysis = DeckClips::analysis({}, 2);
    // Moving the phrase grid by 2 bars changes both results for the same track bar: phrase 5 with
    // pip 5 becomes phrase 6 with pip 3.
    EXPECT_EQ(DeckTexts::phraseLabel(clip, face, time, 8), "Phrase 6");
    EXPECT_EQ(PhrasePips::of(clip, face, time, 8).bar, 3);
    // Off air the deck stands at its cue-in bar.
    EXPECT_EQ(DeckBars::trackBar(clip, waiting(clip), time), 32);
    // The same time is passed as before, but a waiting deck ignores it and shows the first bar.
    EXPECT_EQ(DeckTexts::barCount(clip, waiting(clip), time), "1 / 96");
    EXPECT_EQ(DeckTexts::barCount(clip, face, at(clip, 17.3)), "18 / 96");
}

TEST(DeckPhrases, PipsLightUpToTheBarAndBeatPlaying) {
    const std::vector<TimelineClip> clips = DeckClips::set({{64}, {64, 16}});
    const TimelineClip& clip = clips[0];
    // Beat 3 of bar 5 of the first phrase.
    EXPECT_EQ(PhrasePips::of(clip, onAir(clip), at(clip, 4.5), 8), (PhrasePips{4, 2, false}));
    // Bar and beat both count from 0 and start again with each phrase, so 8.0 bars is pip 0 and
    // beat 0.
    EXPECT_EQ(PhrasePips::of(clip, onAir(clip), at(clip, 8.0), 8), (PhrasePips{0, 0, false}));
    // Due at the refresh where the state line starts counting bars.
    EXPECT_EQ(PhrasePips::of(clip, onAir(clip), at(clip, 39.9), 8).isMixDue, false);
    // The mix-out starts at bar 48, so at 40.0 exactly one phrase of 8 bars remains and the mix is
    // due; at 39.9 it is 8.1 bars away and is not.
    EXPECT_EQ(PhrasePips::of(clip, onAir(clip), at(clip, 40.0), 8), (PhrasePips{0, 0, true}));
    // Off air, −1 stands for no bar and no beat, so that 0 can mean the first of each.
    EXPECT_EQ(PhrasePips::of(clip, waiting(clip), at(clip, 40.0), 8), (PhrasePips{-1, -1, false}));
}

TEST(DeckMarks, PlayedMarkFollowsTheTimeAndAQueuedJumpInsideTheClip) {
    const std::vector<TimelineClip> clips = DeckClips::set({{64}, {64, 16}});
    const TimelineClip& clip = clips[1];  // set seconds 96 … 224
    struct Case {
        const char* when;
        double time;
        std::optional<double> pending;
        bool onAir;
        PlayedMark mark;
    };
    // The mark is 200 wide for 64 bars, so one bar is 3.125 and bar 16 lies at 50. The time is
    // clamped to the clip, giving 0 before it and 200 after it. A pending jump is not clamped:
    // both ends count as inside, and bar 65 yields no line.
    const Case cases[] = {
        {"halfway", at(clip, 32), std::nullopt, true, {100, true, std::nullopt}},
        {"before its start", at(clip, -4), std::nullopt, false, {0, false, std::nullopt}},
        {"past its end", at(clip, 70), std::nullopt, false, {200, false, std::nullopt}},
        {"a jump inside", at(clip, -4), at(clip, 16), false, {0, false, 50.0}},
        {"a jump to its start", at(clip, 1), at(clip, 0), true, {200.0 / 64, true, 0.0}},
        {"a jump to its end", at(clip, 1), at(clip, 64), true, {200.0 / 64, true, 200.0}},
        {"a jump outside", at(clip, 1), at(clip, 65), true, {200.0 / 64, true, std::nullopt}},
    };
    for (const Case& c : cases) {
        const DeckFace face = c.onAir ? onAir(clip) : waiting(clip);
        const PlayedMark mark = PlayedMark::of(clip, face, c.time, c.pending, 200);
        EXPECT_NEAR(mark.x, c.mark.x, 1e-9) << c.when;
        EXPECT_EQ(mark.onAir, c.mark.onAir) << c.when;
        // This has to be an ASSERT: it leaves the test when only one side has a value, so the
        // dereferences below never touch an empty optional.
        ASSERT_EQ(mark.pendingX.has_value(), c.mark.pendingX.has_value()) << c.when;
        if (mark.pendingX) {
            EXPECT_NEAR(*mark.pendingX, *c.mark.pendingX, 1e-9) << c.when;
        }
    }
}

// ---- Texts

TEST(DeckTexts, StateLineAndClockAlongAClip) {
    // The clips start at bars 0, 48 and 104. The first mixes out from its bar 48, and the last
    // mixes in over 8 bars and has no mix-out.
    const std::vector<TimelineClip> clips = DeckClips::set({{64}, {64, 16}, {64, 8}});
    const TimelineClip& first = clips[0];
    const TimelineClip& last = clips[2];
    const QColor lane0 = Theme::deckColors[0];
    struct Case {
        const char* when;
        const TimelineClip& clip;
        DeckFace face;
        double time;
        QString state, clock;
        QColor stateColor, clockColor;
    };
    // The clock counts down to the clip's end: at bar 40 of 64, 24 bars are 48 seconds. The state
    // line gives the time while the mix-out is more than a phrase away, so 8.1 bars read as 0:16,
    // and switches to bars and the accent colour from 8 bars down. Once the mix runs, the lane's
    // own colour returns. A waiting clip counts down to its start, 21 bars or 42 seconds, and a
    // finished one has no time to show.
    const Case cases[] = {
        {"one phrase to the mix-out", first, onAir(first), at(first, 40.0), "Mix out in 8 bars", "-0:48", Theme::accent, Theme::accent},
        {"more than a phrase", first, onAir(first), at(first, 39.9), "Mix out in 0:16", "-0:48", lane0, Theme::text},
        {"the last bar before it", first, onAir(first), at(first, 47.5), "Mix out in 1 bar", "-0:33", Theme::accent, Theme::accent},
        {"mixing out", first, onAir(first), at(first, 50), "Mixing out · 14 bars left", "-0:28", lane0, Theme::text},
        {"the last bar", first, onAir(first), at(first, 63.5), "Mixing out · 1 bar left", "-0:01", lane0, Theme::text},
        {"mixing in", last, onAir(last), at(last, 2.5), "Mixing in · bar 3 of 8", "-2:03", Theme::deckColors[0], Theme::text},
        {"the last clip after its mix-in", last, onAir(last), at(last, 8), "On air", "-1:52", lane0, Theme::text},
        {"the next clip", last, waiting(last), at(last, -21), "Next", "in 0:42", Theme::secondaryText, Theme::secondaryText},
        {"a finished lane", first, waiting(first), at(first, 70), "", "--:--", Theme::secondaryText, Theme::secondaryText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeckTexts::state(c.clip, c.face, c.time, 8), c.state) << c.when;
        EXPECT_EQ(DeckTexts::clock(c.clip, c.face, c.time), c.clock) << c.when;
        EXPECT_EQ(DeckTexts::stateColor(c.clip, c.face, c.time, 8, c.clip.lane), c.stateColor) << c.when;
        EXPECT_EQ(DeckTexts::clockColor(c.clip, c.face, c.time, 8), c.clockColor) << c.when;
    }
    const std::vector<TimelineClip> long_ = DeckClips::set({{128}});
    // The time here is in seconds, not bars: 128 bars last 256 seconds, and 256 − 51 = 205 is
    // 3:25.
    EXPECT_EQ(DeckTexts::clock(long_[0], onAir(long_[0]), 51), "-3:25");
}

TEST(DeckTexts, SubLineJoinsWhatIsKnown) {
    TimelineClip clip = DeckClips::set({{64}})[0];
    // The clip already has a title, but that is not part of this line, so the result is empty.
    EXPECT_EQ(DeckTexts::subLine(clip), "");
    clip.artist = QStringLiteral("Artist");
    clip.bpm = 124;
    clip.key = CamelotKey{8, CamelotKey::Mode::minor};
    EXPECT_EQ(DeckTexts::subLine(clip), "Artist · 124.0 BPM · Am");
    clip.artist.reset();
    // A missing part takes its separator with it, so the line does not begin with a dot.
    EXPECT_EQ(DeckTexts::subLine(clip), "124.0 BPM · Am");
}

TEST(DeckTexts, StretchToTheSetTempo) {
    TimelineClip clip = DeckClips::set({{64}})[0];
    clip.setBPM = 128;
    // setBPM alone is not enough: without the track's own tempo there is nothing to compare with.
    EXPECT_EQ(DeckTexts::stretch(clip), std::nullopt);
    struct Case {
        double bpm;
        QString text;
        QColor color;
    };
    const QColor orange = QColor::fromRgbF(1.0f, 0.584f, 0.0f);
    // The stretch is the set tempo relative to the track's: 128 / 124 is 1.0323, so +3.2%, and 128
    // / 137 is 0.9343, so −6.6%. Zero also gets a plus sign.
    for (const Case& c : {Case{124, "+3.2%", Theme::secondaryText}, Case{120, "+6.7%", orange}, Case{128, "+0.0%", Theme::secondaryText},
                          Case{137, "-6.6%", orange}}) {
        clip.bpm = c.bpm;
        const double percent = *DeckTexts::stretch(clip);
        EXPECT_EQ(DeckTexts::stretchText(percent), c.text) << c.bpm;
        EXPECT_EQ(DeckTexts::stretchColor(percent), c.color) << c.bpm;
    }
    // Exactly 6 percent still has the quiet colour; beyond that, in either direction, the text
    // turns orange.
    EXPECT_EQ(DeckTexts::stretchColor(6.0), Theme::secondaryText);
    EXPECT_EQ(DeckTexts::stretchColor(-6.01), orange);
}
