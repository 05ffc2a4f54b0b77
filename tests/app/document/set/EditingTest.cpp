#include "DocumentFixture.h"

#include "app/set/ArrangementEdit.h"

#include <algorithm>
#include <functional>

namespace {

// A started document on an empty set file, handed to a window's undo group, whose tracks the
// test then sets directly (no undo step).
struct EditingTest : DocumentFixture {
    QUndoGroup group;

    std::unique_ptr<SetDocument> open(const std::string& name = "set.rvm", std::optional<SetFolder> folder = {}) {
        SetFile set;
        set.folder = std::move(folder);
        auto document = std::make_unique<SetDocument>(writeSet(set, name), setup());
        document->start();
        document->setUndoGroup(&group);
        return document;
    }

    // A ready track of `file` whose tags give `bpm`.
    static Track readyTrack(const std::string& file, double bpm) {
        Track track = Track::reading(entry(FileUrl::fromPath("/music/" + file)));
        track.tags.bpm = bpm;
        track.status = Track::Status::ready();
        return track;
    }

    static std::vector<Uuid> ids(const SetDocument& document) {
        std::vector<Uuid> result;
        for (const Track& track : document.tracks()) result.push_back(track.id());
        return result;
    }
};

}  // namespace

TEST_F(EditingTest, ContinuingEditsOfOneNameShareOneStep) {
    auto document = open();
    document->setTracks({readyTrack("a.wav", 120), readyTrack("b.wav", 124)});
    const Uuid id = document->tracks()[1].id();

    for (int length = 1; length <= 21; ++length) document->apply(ArrangementEdit::fade(true, id, length), length > 1);
    EXPECT_EQ(document->undoStack()->count(), 1);
    EXPECT_EQ(document->tracks()[1].entry.fadeInBars, 21);
    document->undoStack()->undo();
    EXPECT_EQ(document->tracks()[1].entry.fadeInBars, std::nullopt);
    document->undoStack()->redo();
    EXPECT_EQ(document->tracks()[1].entry.fadeInBars, 21);
}

TEST_F(EditingTest, AnotherNameOrAnUndoInBetweenOpensANewStep) {
    struct Case {
        const char* between;
        int steps;  // to undo after the changes
    };
    for (const Case c : {Case{"same name", 1}, Case{"other name", 3}, Case{"undo", 1}}) {
        auto document = open(std::string("set-") + c.between + ".rvm");
        document->setTracks({readyTrack("a.wav", 120), readyTrack("b.wav", 124)});
        const Uuid id = document->tracks()[1].id();
        document->setTempo(125, false);
        if (std::string(c.between) == "other name") document->apply(ArrangementEdit::fade(false, id, 4), true);
        if (std::string(c.between) == "undo") document->undoStack()->undo();
        document->setTempo(126, true);
        EXPECT_EQ(document->undoStack()->index(), c.steps) << c.between;
        EXPECT_EQ(document->tempo(), 126.0) << c.between;
    }
}

TEST_F(EditingTest, TheTempoIsLimitedAndCounted) {
    auto document = open();
    document->setTempo(250, false);
    EXPECT_EQ(document->tempo(), 200.0);
    document->setTempo(40, false);
    EXPECT_EQ(document->tempo(), 60.0);
    document->setTempo(70, true);
    EXPECT_EQ(usage->count("tempo"), 2) << "counted only when not continuing";
}

TEST_F(EditingTest, EachDocumentUndoesOnlyItsOwnStepsAndClosingOneDropsItsSteps) {
    auto first = open("first.rvm");
    auto second = open("second.rvm");
    first->setTempo(130, false);
    second->setTempo(140, false);
    second->setTempo(150, false);

    group.setActiveStack(first->undoStack());
    group.undo();
    EXPECT_EQ(first->tempo(), std::nullopt);
    EXPECT_EQ(second->tempo(), 150.0);
    group.setActiveStack(second->undoStack());
    group.undo();
    EXPECT_EQ(second->tempo(), 140.0);
    EXPECT_EQ(first->tempo(), std::nullopt);

    first->close();
    ASSERT_EQ(group.stacks().size(), 1);
    EXPECT_EQ(group.stacks().front(), second->undoStack());
    EXPECT_EQ(second->undoStack()->count(), 2);
    first->setTempo(90, false);  // a closed document registers nothing
    EXPECT_EQ(group.stacks().size(), 1);
}

TEST_F(EditingTest, ADocumentNotHandedOverRegistersNoStep) {
    SetDocument document(writeSet({}), setup());
    document.start();
    document.setTempo(130, false);
    EXPECT_EQ(document.tempo(), 130.0);
    EXPECT_EQ(document.undoStack()->count(), 0);
}

TEST_F(EditingTest, OrderingTakesTheSelectionOrTheWholeSet) {
    auto document = open();
    document->setTracks({readyTrack("a.wav", 128), readyTrack("b.wav", 124), readyTrack("c.wav", 122),
                         readyTrack("d.wav", 120)});
    const auto [a, b, c, d] = std::tuple(document->tracks()[0].id(), document->tracks()[1].id(),
                                         document->tracks()[2].id(), document->tracks()[3].id());

    document->order({b}, SetOrder::Criterion::bpm);  // one id: the whole set
    EXPECT_EQ(ids(*document), (std::vector<Uuid>{d, c, b, a}));
    EXPECT_EQ(document->undoStack()->count(), 1);
    EXPECT_EQ(document->undoStack()->text(0), QStringLiteral("Order by BPM"));

    document->undoStack()->undo();
    document->order({a, c}, SetOrder::Criterion::bpm);  // two ids: only they, as one run where a stood
    EXPECT_EQ(ids(*document), (std::vector<Uuid>{c, a, b, d}));

    const int steps = document->undoStack()->count();
    document->order({a, c}, SetOrder::Criterion::bpm);  // already in order
    EXPECT_EQ(document->undoStack()->count(), steps);
    EXPECT_EQ(usage->count("order"), 3);
}

TEST_F(EditingTest, OrderingResetsOnlyTransitionsWhosePredecessorChanged) {
    auto document = open();
    std::vector<Track> tracks{readyTrack("a.wav", 120), readyTrack("b.wav", 122), readyTrack("c.wav", 126),
                              readyTrack("d.wav", 124)};
    for (Track& track : tracks) {
        track.entry.overlapBars = 16;
        track.entry.fadeInBars = 4;
        track.entry.cueInBar = 2;
    }
    document->setTracks(tracks);
    document->order({}, SetOrder::Criterion::bpm);  // a b d c: b keeps a before it, d and c change
    const auto& ordered = document->tracks();
    ASSERT_EQ(ordered[2].id(), tracks[3].id());
    for (const std::size_t kept : {0, 1}) EXPECT_EQ(ordered[kept].entry.overlapBars, 16) << kept;
    for (const std::size_t reset : {2, 3}) {
        EXPECT_EQ(ordered[reset].entry.overlapBars, std::nullopt) << reset;
        EXPECT_EQ(ordered[reset].entry.fadeInBars, std::nullopt) << reset;
        EXPECT_EQ(ordered[reset].entry.cueInBar, 2) << "cue points stay";
    }
}

// A track that cannot sound takes no time, so the tracks around it are heard one after the
// other: an ordered run follows on from the track heard before it, and a track keeps its
// transition while the track heard before it stays the same.
TEST_F(EditingTest, OrderingPassesOverTracksThatCannotSound) {
    const auto failed = [](const std::string& file) {
        Track track = Track::reading(entry(FileUrl::fromPath("/music/" + file)));
        track.status = Track::Status::failed("The file could not be read.");
        return track;
    };
    auto document = open();
    // By tempo a b d c, and the failed track, which has none, at the end: b keeps a before it.
    std::vector<Track> tracks{readyTrack("a.wav", 120), failed("f.wav"), readyTrack("b.wav", 122),
                              readyTrack("c.wav", 126), readyTrack("d.wav", 124)};
    for (Track& track : tracks) track.entry.overlapBars = 16;
    document->setTracks(tracks);
    document->order({}, SetOrder::Criterion::bpm);
    const auto& ordered = document->tracks();
    ASSERT_EQ(ids(*document), (std::vector<Uuid>{tracks[0].id(), tracks[2].id(), tracks[4].id(), tracks[3].id(), tracks[1].id()}));
    for (const std::size_t kept : {0, 1}) EXPECT_EQ(ordered[kept].entry.overlapBars, 16) << kept;
    for (const std::size_t reset : {2, 3, 4}) EXPECT_EQ(ordered[reset].entry.overlapBars, std::nullopt) << reset;

    // By key, the run of x and y goes on from a's 8A, not from the failed track's 3B.
    const CamelotKey a8{8, CamelotKey::Mode::minor};
    const CamelotKey b3{3, CamelotKey::Mode::major};
    tracks = {readyTrack("a.wav", 120), failed("f.wav"), readyTrack("x.wav", 120), readyTrack("y.wav", 120)};
    tracks[0].tags.key = a8;
    tracks[1].tags.key = b3;
    tracks[2].tags.key = b3;
    tracks[3].tags.key = a8;
    document->setTracks(tracks);
    document->order({tracks[2].id(), tracks[3].id()}, SetOrder::Criterion::key);
    EXPECT_EQ(ids(*document), (std::vector<Uuid>{tracks[0].id(), tracks[1].id(), tracks[3].id(), tracks[2].id()}));
}

// What the players are sent: the planned layout itself while every track sounds (an analysis
// result on a large set copies no entry for them), and without the tracks that cannot sound.
TEST_F(EditingTest, ThePlayableLayoutIsThePlannedOneUntilATrackCannotSound) {
    auto document = open();
    document->setTracks({readyTrack("a.wav", 120), readyTrack("b.wav", 124)});
    EXPECT_EQ(document->playableLayout(), document->sharedLayout());

    Track failed = Track::reading(entry(FileUrl::fromPath("/music/f.wav")));
    failed.status = Track::Status::failed("The file could not be read.");
    std::vector<Track> tracks = document->tracks();
    tracks.insert(tracks.begin() + 1, failed);
    document->setTracks(tracks);
    const std::shared_ptr<const SetLayout> playable = document->playableLayout();
    EXPECT_NE(playable, document->sharedLayout());
    EXPECT_EQ(*playable, document->layout().playable());
    ASSERT_EQ(playable->entries.size(), 2u);
    EXPECT_EQ(playable->entries[1].id, tracks[2].id());
}

TEST_F(EditingTest, RemovingPartsOfASplitTrackExcludesItsFileOnlyWithTheLastPart) {
    SetFolder folder;
    folder.url = FileUrl::fromPath("/music", true);
    folder.isOrdered = false;
    auto document = open("set.rvm", folder);
    document->setTracks({readyTrack("a.wav", 120), readyTrack("b.wav", 124)});
    const Uuid whole = document->tracks()[0].id();
    document->split(whole, 8);
    ASSERT_EQ(document->tracks().size(), 3u);
    const Uuid second = document->tracks()[1].id();
    EXPECT_EQ(document->tracks()[0].entry.cueOutBar, 8);
    EXPECT_EQ(document->tracks()[1].entry.cueInBar, 8);
    EXPECT_EQ(document->selection(), std::set<Uuid>{second});

    document->remove({whole});
    EXPECT_TRUE(document->folder()->excluded.empty()) << "the other part still uses the file";
    document->undoStack()->undo();
    document->remove({whole, second});
    ASSERT_EQ(document->folder()->excluded.size(), 1u);
    EXPECT_EQ(document->folder()->excluded[0].path(), "/music/a.wav");
    EXPECT_EQ(document->undoStack()->text(document->undoStack()->index() - 1), QStringLiteral("Remove Tracks"));

    SetFolder ordered = *document->folder();
    ordered.isOrdered = true;  // folder following decided meanwhile
    document->setFolder(ordered);
    document->undoStack()->undo();
    EXPECT_TRUE(document->folder()->excluded.empty()) << "undo includes the file again";
    EXPECT_TRUE(document->folder()->isOrdered) << "undo keeps the present ordering decision";
    EXPECT_EQ(document->tracks().size(), 3u);
}

TEST_F(EditingTest, MovingTracks) {
    auto document = open();
    document->setTracks({readyTrack("a.wav", 120), readyTrack("b.wav", 121), readyTrack("c.wav", 122)});
    const auto [a, b, c] = std::tuple(document->tracks()[0].id(), document->tracks()[1].id(), document->tracks()[2].id());

    document->move({a}, b);  // already in front of b
    EXPECT_EQ(document->undoStack()->count(), 0);
    document->move({a}, a);  // before itself
    EXPECT_EQ(document->undoStack()->count(), 0);
    document->move({a}, Uuid::random());  // an unknown target: the end
    EXPECT_EQ(ids(*document), (std::vector<Uuid>{b, c, a}));
    document->moveToStart({c, a});
    EXPECT_EQ(ids(*document), (std::vector<Uuid>{c, a, b}));
    document->move(std::set<std::size_t>{0}, 3);
    EXPECT_EQ(ids(*document), (std::vector<Uuid>{a, b, c}));
    EXPECT_EQ(document->undoStack()->count(), 3);
}

// Undo steps share the analyses of the tracks they keep (a reorder's step costs the entries,
// not a copy of every waveform), and undo and redo bring back order and analyses exactly: the
// very objects, also for a track that was removed meanwhile.
TEST_F(EditingTest, UndoStepsShareTheTracksAnalysesAndRestoreThemExactly) {
    auto document = open();
    std::vector<Track> tracks;
    for (int i = 0; i < 3; ++i) {
        Track track = readyTrack(std::to_string(i) + ".wav", 120 + i);
        TrackAnalysis analysis;
        analysis.grid.bpm = 120 + i;
        analysis.duration = 360;
        analysis.waveform.low.assign(36000, std::uint8_t(i));
        track.analysis = std::make_shared<const TrackAnalysis>(std::move(analysis));
        tracks.push_back(std::move(track));
    }
    document->setTracks(tracks);
    const auto analyses = [&] {
        std::vector<const TrackAnalysis*> result;
        for (const Track& track : document->tracks()) result.push_back(track.analysis.get());
        return result;
    };
    const std::vector<Uuid> first = ids(*document);
    const std::vector<const TrackAnalysis*> made = analyses();

    document->move(std::set<std::size_t>{0}, 3);  // a, b, c -> b, c, a
    const std::vector<Uuid> reordered = ids(*document);
    EXPECT_EQ(analyses(), (std::vector<const TrackAnalysis*>{made[1], made[2], made[0]}));
    for (const Track& track : document->tracks())
        EXPECT_EQ(track.analysis.use_count(), 3) << "the test's tracks, the document and the step hold one object";
    document->remove({first[1]});
    document->undoStack()->undo();
    document->undoStack()->undo();
    EXPECT_EQ(ids(*document), first);
    EXPECT_EQ(analyses(), made) << "undo brings back the very analyses, the removed track's too";
    document->undoStack()->redo();
    EXPECT_EQ(ids(*document), reordered);
    EXPECT_EQ(analyses(), (std::vector<const TrackAnalysis*>{made[1], made[2], made[0]}));
    document->undoStack()->redo();
    EXPECT_EQ(ids(*document), (std::vector<Uuid>{first[2], first[0]}));
}

TEST_F(EditingTest, UndoingAStepFromBeforeTheAnalysisKeepsTheMedianTempo) {
    SetFile set;
    set.entries.push_back(entry(kicks(120, "a")));
    set.entries.push_back(entry(kicks(124, "b")));
    SetDocument document(writeSet(set), setup());
    document.start();
    document.setUndoGroup(&group);
    document.moveToStart({document.tracks()[1].id()});  // taken while the tempo is automatic
    ASSERT_TRUE(settle(document));
    ASSERT_EQ(document.tempo(), 124.0);
    document.undoStack()->undo();
    EXPECT_EQ(document.tempo(), 124.0);
    EXPECT_EQ(document.tracks()[0].entry.file.lastPathComponent(), "a.wav");
}

// A selection holds only entries of the set: an undo or redo that takes entries out takes
// them out of the selection too, before the document reports its new tracks.
TEST_F(EditingTest, TheSelectionKeepsOnlyEntriesStillInTheSet) {
    struct Case {
        const char* step;
        // Makes the step over entries a, b, c (all ready) and then selects what the user would.
        std::function<void(EditingTest&, SetDocument&, const std::vector<Uuid>& abc)> make;
        std::size_t selectedAfterStep;
        std::size_t afterUndo;
        std::size_t afterRedo;
    };
    const std::vector<Case> cases{
        {"import: the imported tracks are selected, undo takes them away",
         [](EditingTest& test, SetDocument& document, const std::vector<Uuid>&) {
             document.importItems({test.kicks(124, "new1"), test.kicks(126, "new2")}, std::nullopt);
             ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 5; }, 30));
             ASSERT_TRUE(settle(document));
         },
         2, 0, 0},
        {"import, then an older entry added to the selection",
         [](EditingTest& test, SetDocument& document, const std::vector<Uuid>& abc) {
             document.importItems({test.kicks(124, "new3")}, std::nullopt);
             ASSERT_TRUE(AppTest::processUntil([&] { return document.tracks().size() == 4; }, 30));
             ASSERT_TRUE(settle(document));
             std::set<Uuid> selection = document.selection();
             selection.insert(abc[0]);
             document.setSelection(selection);
         },
         2, 1, 1},
        {"delete of one of two selected entries",
         [](EditingTest&, SetDocument& document, const std::vector<Uuid>& abc) {
             document.setSelection({abc[0], abc[1]});
             document.remove({abc[0]});
         },
         1, 1, 1},
        {"delete of the only selected entry",
         [](EditingTest&, SetDocument& document, const std::vector<Uuid>& abc) {
             document.setSelection({abc[2]});
             document.remove({abc[2]});
         },
         0, 0, 0},
        {"split: the second part is selected, undo takes it away",
         [](EditingTest&, SetDocument& document, const std::vector<Uuid>& abc) { document.split(abc[1], 8); }, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        auto document = open(std::string("selection-") + std::to_string(&c - cases.data()) + ".rvm");
        document->setTracks({readyTrack("a.wav", 120), readyTrack("b.wav", 124), readyTrack("c.wav", 126)});
        const std::vector<Uuid> abc = ids(*document);
        int strays = 0;  // selected ids that a tracks change reported were not in the set
        QObject::connect(document.get(), &SetDocument::tracksChanged, [&] {
            for (const Uuid& id : document->selection())
                if (std::none_of(document->tracks().begin(), document->tracks().end(),
                                 [&](const Track& t) { return t.id() == id; }))
                    ++strays;
        });
        c.make(*this, *document, abc);
        if (HasFatalFailure()) return;
        EXPECT_EQ(document->selection().size(), c.selectedAfterStep);
        document->undoStack()->undo();
        EXPECT_EQ(document->selection().size(), c.afterUndo);
        document->undoStack()->redo();
        EXPECT_EQ(document->selection().size(), c.afterRedo);
        for (const Uuid& id : document->selection())
            EXPECT_TRUE(std::any_of(document->tracks().begin(), document->tracks().end(),
                                    [&](const Track& t) { return t.id() == id; }));
        EXPECT_EQ(strays, 0);
    }
}
