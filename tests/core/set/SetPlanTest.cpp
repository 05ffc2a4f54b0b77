#include "set/SetLayoutChange.h"
#include "set/SetPlan.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

Uuid plannedID(int n) {
    Uuid id;
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(n);
    id.bytes[6] = 0x40;
    return id;
}

// An analysed track of `bars` bars at `bpm` whose phases make the planner look for peaks:
// intro, groove, drop, breakdown, drop, outro in proportion, kicks outside the breakdown.
TrackAnalysis peakedTrack(std::int64_t bars, double bpm, std::int64_t offset) {
    TrackAnalysis a;
    a.duration = static_cast<double>(bars) * 240 / bpm + 0.5;
    a.grid = BeatGrid{bpm, 0.1, offset, 1};
    const std::int64_t q = std::max<std::int64_t>(bars / 8, 1);
    a.sections = {{Phase::intro, 0, q},         {Phase::groove, q, 3 * q},     {Phase::drop, 3 * q, 4 * q},
                  {Phase::breakdown, 4 * q, 5 * q}, {Phase::drop, 5 * q, 7 * q}, {Phase::outro, 7 * q, bars}};
    a.kickPresence.assign(static_cast<std::size_t>(bars), 1.0f);
    for (std::int64_t b = 4 * q; b < 5 * q && b < bars; ++b) a.kickPresence[static_cast<std::size_t>(b)] = 0;
    return a;
}

// A set as the document holds it: entries and what is known of each one's track, in order.
struct PlannedSet {
    std::vector<SetEntry> entries;
    std::vector<SetLayout::TrackInfo> tracks;

    SetPlan::Source source() const {
        return {entries.size(), [this](std::size_t i) -> const SetEntry& { return entries[i]; },
                [this](std::size_t i) { return tracks[i]; }};
    }
    SetLayout planned(double bpm) const {
        SetLayout::Tracks byID;
        for (std::size_t i = 0; i < entries.size(); ++i) byID[entries[i].id] = tracks[i];
        return SetLayout::planned(bpm, entries, byID, 8, {SwapBand::low, SwapBand::mid});
    }
};

// Makes sets and changes them at random (a fixed seed), with every kind of track and entry
// the planner meets: analysed, not yet analysed, failed, pieces of one split file, and
// entries with cue points, transitions and swaps of their own.
class SetShuffler {
public:
    explicit SetShuffler(unsigned seed) : random_(seed) {}

    std::pair<SetEntry, SetLayout::TrackInfo> track() {
        SetEntry entry;
        entry.id = plannedID(++made_);
        entry.file = FileUrl::fromPath("/music/t" + std::to_string(made_) + ".flac");
        SetLayout::TrackInfo info;
        switch (pick(6)) {
        case 0: info.duration = 180 + pick(200); break;  // not analysed yet
        case 1: info.failed = true; break;
        default: info.analysis = &keep(peakedTrack(32 + pick(140), 118 + pick(14), pick(3))); break;
        }
        if (pick(5) == 0) entry.cueInBar = pick(16) - 2;
        if (pick(5) == 0) entry.cueOutBar = 40 + pick(100);
        if (pick(5) == 0) entry.overlapBars = pick(40);
        if (pick(6) == 0) entry.bassSwapBar = pick(20);
        if (pick(8) == 0) entry.swappedBands = SwapBands{SwapBand::low, SwapBand::high};
        return {entry, info};
    }

    // A piece of the same file as `entry` (a split track): it follows it with the same track.
    std::pair<SetEntry, SetLayout::TrackInfo> pieceOf(const SetEntry& entry, const SetLayout::TrackInfo& info) {
        SetEntry piece = entry;
        piece.id = plannedID(++made_);
        piece.cueInBar = 20 + pick(20);
        piece.overlapBars.reset();
        return {piece, info};
    }

    PlannedSet set(int size) {
        PlannedSet made;
        while (static_cast<int>(made.entries.size()) < size) {
            auto [entry, info] = track();
            made.entries.push_back(entry);
            made.tracks.push_back(info);
            if (pick(7) == 0) {
                auto [piece, same] = pieceOf(entry, info);
                made.entries.push_back(piece);
                made.tracks.push_back(same);
            }
        }
        return made;
    }

    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

private:
    const TrackAnalysis& keep(TrackAnalysis analysis) {
        analyses_.push_back(std::move(analysis));
        return analyses_.back();
    }

    std::mt19937 random_;
    int made_ = 0;
    std::deque<TrackAnalysis> analyses_;  // stable addresses for the borrowed pointers
};

}  // namespace

// Whatever the change, planning again where it reaches gives exactly the plan of the whole
// changed set; and the layout change between the two plans turns one into the other.
TEST(SetPlan, replanningAChangeGivesThePlanOfTheWholeSet) {
    SetShuffler shuffler(127);
    for (int round = 0; round < 300; ++round) {
        PlannedSet set = shuffler.set(1 + shuffler.pick(40));
        const double bpm = 120 + shuffler.pick(6);
        const SetPlan before = SetPlan::planned(bpm, set.source(), 8, {SwapBand::low, SwapBand::mid});
        ASSERT_EQ(before.layout(), set.planned(bpm));

        // One change: a track analysed or failed, an entry edited, added, removed or moved.
        const std::size_t count = set.entries.size();
        const std::size_t at = static_cast<std::size_t>(shuffler.pick(static_cast<int>(count)));
        std::size_t from = at, previousEnd = at + 1, end = at + 1;
        std::string what;
        switch (shuffler.pick(6)) {
        case 0:
            what = "analysed";
            set.tracks[at] = shuffler.track().second;
            break;
        case 1:
            what = "failed";
            set.tracks[at].failed = !set.tracks[at].failed;
            break;
        case 2:
            what = "edited";
            set.entries[at].overlapBars = shuffler.pick(30);
            set.entries[at].cueOutBar = 30 + shuffler.pick(90);
            break;
        case 3: {
            what = "added";
            auto [entry, info] = shuffler.track();
            set.entries.insert(set.entries.begin() + static_cast<std::ptrdiff_t>(at), entry);
            set.tracks.insert(set.tracks.begin() + static_cast<std::ptrdiff_t>(at), info);
            previousEnd = at;
            break;
        }
        case 4:
            what = "removed";
            set.entries.erase(set.entries.begin() + static_cast<std::ptrdiff_t>(at));
            set.tracks.erase(set.tracks.begin() + static_cast<std::ptrdiff_t>(at));
            end = at;
            break;
        default: {
            what = "moved to the front";
            std::rotate(set.entries.begin(), set.entries.begin() + static_cast<std::ptrdiff_t>(at),
                        set.entries.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            std::rotate(set.tracks.begin(), set.tracks.begin() + static_cast<std::ptrdiff_t>(at),
                        set.tracks.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            from = 0;
            break;
        }
        }
        const SetPlan after = before.replanned(set.source(), from, previousEnd, end);
        const SetLayout whole = set.planned(bpm);
        ASSERT_EQ(after.layout(), whole) << "round " << round << ": entry " << at << " of " << count << " " << what;

        SetLayout applied = before.layout();
        ASSERT_TRUE(SetLayoutChange::between(before.layout(), whole).applyTo(applied));
        ASSERT_EQ(applied, whole) << "round " << round;
    }
}

// A track analysed in the middle of a long set: only the entries around it are planned
// again, and the layout change carries them and one move of the rest, not the set.
TEST(SetPlan, anAnalysisInALongSetChangesAFewEntriesAndMovesTheRest) {
    SetShuffler shuffler(7);
    PlannedSet set;
    std::deque<TrackAnalysis> analyses;
    for (int i = 0; i < 400; ++i) {
        SetEntry entry;
        entry.id = plannedID(i + 1);
        entry.file = FileUrl::fromPath("/music/" + std::to_string(i) + ".flac");
        analyses.push_back(peakedTrack(96 + (i % 5) * 8, 124, 0));
        set.entries.push_back(entry);
        set.tracks.push_back({&analyses.back(), 240.0, false});
    }
    set.tracks[200] = {nullptr, 240.0, false};
    const SetPlan before = SetPlan::planned(124, set.source(), 8, {SwapBand::low, SwapBand::mid});

    analyses.push_back(peakedTrack(160, 124, 0));
    set.tracks[200] = {&analyses.back(), 240.0, false};
    const SetPlan after = before.replanned(set.source(), 200, 201, 201);
    EXPECT_EQ(after.layout(), set.planned(124));

    const SetLayoutChange change = SetLayoutChange::between(before.layout(), after.layout());
    EXPECT_GE(change.entries.from, 199);
    EXPECT_LE(change.entries.from, 200);
    EXPECT_LE(change.entries.items.size(), 3u);
    EXPECT_NE(change.entries.shift, 0);
}
