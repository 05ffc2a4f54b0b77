// Loading, browsing, the open panel, the track list's double click, the browsing order and
// quitting.
#include "LibraryFixture.h"
#include "app/support/MainThreadProbe.h"
#include "fixtures/InPlaceWriter.h"

#include <QPointer>
#include <QUndoGroup>

#include <algorithm>
#include <functional>

struct LibraryLoading : LibraryFixture {
    FileUrl alpha, beta, gamma;
    std::unique_ptr<SetLibraryModel> model;

    void SetUp() override {
        alpha = writeSet("Alpha.rvm");
        beta = writeSet("Beta.rvm");
        gamma = writeSet("Group/Gamma.rvm");
        setLastSet(alpha.path());
        model = start();
        ASSERT_NE(model->loaded(), nullptr);
        ASSERT_TRUE(model->loaded()->fileURL().isSameFile(alpha));
    }
    // Runs the event loop until the sets asked for are read and shown.
    void settle() { ASSERT_TRUE(settled(*model)); }

    // A set of `count` tracks, as another program writes it.
    static std::string setBytes(std::size_t count) {
        SetFile file;
        for (std::size_t i = 0; i < count; ++i)
            file.entries.push_back(DocumentFixture::entry(FileUrl::fromPath("/Audio/" + std::to_string(i) + ".wav")));
        return file.encoded();
    }
    // Loads Alpha again, so that every round starts from one open set.
    void loadAlpha() {
        model->load(alpha, false);
        settle();
        ASSERT_EQ(model->browsed(), model->loaded());
    }
};

TEST_F(LibraryLoading, LoadingAnotherSetWhilePlayingAsksFirst) {
    QPointer<SetDocument> first = model->loaded();
    const auto player = play(*first);
    model->load(beta, true);
    EXPECT_TRUE(asked.empty()) << "the question comes from a queued job";
    EXPECT_EQ(model->loaded(), first);

    // Cancel changes nothing.
    confirms = false;
    AppTest::processFor(0.05);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(QStringLiteral("Loading another set stops the music."), QStringLiteral("Load")));
    EXPECT_EQ(model->loaded(), first);
    EXPECT_EQ(model->browsed(), first);
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 0u);

    // Load closes the playing document, which stops the music.
    confirms = true;
    model->load(beta, true);
    AppTest::processFor(0.05);
    settle();
    ASSERT_EQ(asked.size(), 2u);
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(beta));
    EXPECT_EQ(model->browsed(), model->loaded());
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 1u);
    EXPECT_EQ(lastSet(), QString::fromStdString(beta.path()));
    EXPECT_TRUE(!first || first->isClosed());
}

TEST_F(LibraryLoading, NoQuestionWithoutAskingWithoutPlayingOrForTheLoadedSet) {
    // The loaded set itself, while it plays: no question, "lastSet" not written.
    play(*model->loaded());
    setLastSet("untouched");
    model->load(alpha.standardized(), true);
    model->load(FileUrl::fromPath(folder.path() + "/./Alpha.rvm"), true);
    AppTest::processFor(0.05);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(model->loaded()->isPlaying());
    EXPECT_EQ(lastSet(), QStringLiteral("untouched"));

    // Without asking: once read.
    model->load(beta, false);
    settle();
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(beta));

    // Not playing: once read.
    model->load(gamma, true);
    settle();
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(gamma));
    EXPECT_TRUE(asked.empty());
}

TEST_F(LibraryLoading, BrowsingOpensASecondDocumentAndLoadingItKeepsIt) {
    // A closed document may be deleted once the events it posted are handled.
    const auto closed = [](const QPointer<SetDocument>& document) { return !document || document->isClosed(); };
    const QPointer<SetDocument> first = model->loaded();
    model->browse(beta);
    settle();
    const QPointer<SetDocument> second = model->browsed();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(model->loaded(), first);
    EXPECT_TRUE(second->isStarted());

    // Browsing it again changes nothing; browsing a third set closes the second.
    int browsedSignals = 0;
    QObject::connect(model.get(), &SetLibraryModel::browsedChanged, [&] { ++browsedSignals; });
    model->browse(beta);
    EXPECT_EQ(model->browsed(), second);
    EXPECT_FALSE(model->isOpening()) << "an open set is shown at once";
    EXPECT_EQ(browsedSignals, 0);
    model->browse(gamma);
    settle();
    EXPECT_TRUE(closed(second));
    EXPECT_FALSE(closed(first));
    SetDocument* const third = model->browsed();

    // Loading the browsed set keeps its document and closes the loaded one.
    model->load(gamma, true);
    EXPECT_EQ(model->loaded(), third);
    EXPECT_EQ(model->browsed(), third);
    EXPECT_TRUE(closed(first));
    EXPECT_EQ(lastSet(), QString::fromStdString(gamma.path()));

    // Browsing the loaded set's file while another is browsed closes the other.
    model->browse(alpha);
    settle();
    const QPointer<SetDocument> fourth = model->browsed();
    model->browse(gamma);
    EXPECT_TRUE(closed(fourth));
    EXPECT_EQ(model->browsed(), model->loaded());
}

TEST_F(LibraryLoading, ASetThatDoesNotOpenChangesNothingButTheError) {
    Files::writeAtomically(path("Broken.rvm"), "{");
    SetDocument* const loaded = model->loaded();
    model->browse(beta);
    settle();
    SetDocument* const browsed = model->browsed();
    int loadedSignals = 0;
    QObject::connect(model.get(), &SetLibraryModel::loadedChanged, [&] { ++loadedSignals; });

    for (const FileUrl& bad : {url("Broken.rvm"), url("Missing.rvm")}) {
        model->setError(std::nullopt);
        model->load(bad, false);
        settle();
        EXPECT_TRUE(model->error());
        EXPECT_EQ(model->loaded(), loaded) << "the browsed set is not promoted in its place";
        EXPECT_EQ(model->browsed(), browsed);
        EXPECT_FALSE(loaded->isClosed());
        model->browse(bad);
        settle();
        EXPECT_EQ(model->browsed(), browsed);
    }
    EXPECT_EQ(loadedSignals, 0);
    EXPECT_EQ(lastSet(), QString::fromStdString(alpha.path()));
}

TEST_F(LibraryLoading, TheOpenPanelStartsInTheSetsFolderAndLoadsAsking) {
    chosen = std::nullopt;
    model->loadChosenSet();
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(alpha)) << "cancelled: nothing happens";
    play(*model->loaded());
    chosen = beta;
    model->loadChosenSet();
    AppTest::processFor(0.05);
    ASSERT_EQ(panelsIn.size(), 2u);
    EXPECT_EQ(panelsIn[0], folder);
    EXPECT_EQ(asked.size(), 1u) << "the chosen set is loaded asking";
}

TEST_F(LibraryLoading, ADoubleClickPlaysWhenNothingPlaysAndPreviewsWhileASetPlays) {
    SetFile withTrack;
    withTrack.entries = {DocumentFixture::entry(FileUrl::fromPath("/nowhere/a.wav"))};
    const auto other = writeSet("Tracks.rvm", withTrack);
    model->browse(other);
    settle();
    SetDocument* const browsed = model->browsed();
    const Track track = browsed->tracks().at(0);
    const PlacedEntry placed{};

    // While the loaded set plays: a preview through the loaded document, nothing loaded.
    const auto playing = play(*model->loaded());
    model->playOrPreview(track, placed, browsed);
    AppTest::processFor(0.05);
    EXPECT_TRUE(asked.empty());
    EXPECT_NE(model->loaded(), browsed);
    // The track has no analysis yet, so the loaded document answers the preview with why.
    ASSERT_TRUE(model->loaded()->playbackError());
    EXPECT_TRUE(model->loaded()->playbackError()->contains(QStringLiteral("can be previewed once it is analyzed")));

    // Nothing plays: the track's set is loaded and plays from the track.
    playing->playing = false;
    model->loaded()->refreshTransport();
    const auto player = play(*browsed, false);
    model->playOrPreview(track, placed, browsed);
    EXPECT_EQ(model->loaded(), browsed) << "an open set is loaded at once";
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(player->count<PlayerCommand::PlayFrom>(), 1u);
}

TEST_F(LibraryLoading, SetURLsListTheTreeDepthFirstWithAnOutsideLoadedSetFirst) {
    // The listing puts a level's groups before its sets.
    EXPECT_EQ(model->setURLs(), (std::vector<FileUrl>{gamma, alpha, beta}));
    model->browse(beta);
    EXPECT_EQ(model->browsedSetIndex(), 2) << "the set being opened counts";
    settle();
    EXPECT_EQ(model->browsedSetIndex(), 2);

    const auto outside = home.path() / "Outside.rvm";
    Files::writeAtomically(outside, SetFile{}.encoded());
    const FileUrl outsideURL = FileUrl::fromPath(outside.string());
    model->browse(outsideURL);
    settle();
    EXPECT_EQ(model->browsedSetIndex(), std::nullopt) << "outside the folder and not loaded";
    model->load(outsideURL, false);
    settle();
    EXPECT_EQ(model->setURLs(), (std::vector<FileUrl>{outsideURL, gamma, alpha, beta}));
    EXPECT_EQ(model->browsedSetIndex(), 0);
}

TEST_F(LibraryLoading, ClosingAllStoresTheSnapshotAndClosesBothDocuments) {
    QUndoGroup group;
    model->setUndoGroup(&group);
    SetDocument* const loaded = model->loaded();
    model->browse(beta);
    settle();
    SetDocument* const browsed = model->browsed();
    EXPECT_EQ(group.stacks().size(), 2);
    loaded->setTimelinePosition(TimelinePosition{4, 16});

    struct Case {
        bool playing;
        std::optional<double> bar;
    };
    for (const Case c : {Case{false, std::nullopt}, Case{true, 7.25}}) {
        const auto player = play(*loaded, c.playing);
        player->bar = 7.25;
        QuitSnapshot{url("Other.rvm"), 1, std::nullopt}.store(defaults);
        model->closeAll();
        const auto stored = QuitSnapshot::take(defaults);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, (QuitSnapshot{loaded->fileURL(), c.bar, TimelinePosition{4, 16}}));
        EXPECT_TRUE(loaded->isClosed());
        EXPECT_TRUE(browsed->isClosed());
        EXPECT_EQ(model->loaded(), loaded) << "the fields stay as they are";
        EXPECT_EQ(model->browsed(), browsed);
    }
    EXPECT_TRUE(group.stacks().isEmpty()) << "closed documents leave the window's undo group";
}

TEST_F(LibraryLoading, ReplacedDocumentsLeaveTheUndoGroupAndNewOnesJoinIt) {
    QUndoGroup group;
    model->setUndoGroup(&group);
    ASSERT_EQ(group.stacks().size(), 1);
    QUndoStack* const first = model->loaded()->undoStack();
    model->load(beta, false);
    settle();
    ASSERT_EQ(group.stacks().size(), 1);
    EXPECT_NE(group.stacks()[0], first);
    EXPECT_EQ(group.stacks()[0], model->loaded()->undoStack());
    model->browse(gamma);
    settle();
    model->browse(alpha);
    settle();
    EXPECT_EQ(group.stacks().size(), 2);
}

TEST_F(LibraryLoading, FieldsNotifyOnlyOnChangeExceptTheDocuments) {
    int errors = 0, panes = 0, items = 0;
    QObject::connect(model.get(), &SetLibraryModel::errorChanged, [&] { ++errors; });
    QObject::connect(model.get(), &SetLibraryModel::browsePaneChanged, [&] { ++panes; });
    QObject::connect(model.get(), &SetLibraryModel::itemsChanged, [&] { ++items; });
    model->setError(QStringLiteral("a"));
    model->setError(QStringLiteral("a"));
    model->setError(std::nullopt);
    model->setBrowsePane(SetLibraryModel::BrowsePane::sets);
    model->setBrowsePane(SetLibraryModel::BrowsePane::tracks);
    model->rename(alpha, QStringLiteral("Alpha"));  // lists the folder again, unchanged
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(panes, 1);
    EXPECT_EQ(items, 0);
}

// Another program writes a set in place, in slices over 2 s, as it is loaded or browsed: its
// file is read beside the main thread, whose event loop turns all along (a read on it would
// hold it for the write); the sets shown stay as they were meanwhile, nothing half-read is
// shown, and the set opens whole once written, never called unreadable.
TEST_F(LibraryLoading, ASetBeingWrittenOpensWholeOnceWrittenWithoutHoldingTheWindow) {
    const FileUrl slow = writeSet("Slow.rvm");
    const std::string bytes = setBytes(6);
    for (const bool loads : {false, true}) {
        SCOPED_TRACE(loads ? "loaded" : "browsed");
        loadAlpha();
        SetDocument* const before = model->loaded();
        AppTest::MainThreadProbe probe;
        const Fixtures::InPlaceWriter writer(path("Slow.rvm"), bytes, 20, 0.1);
        if (loads)
            model->load(slow, false);
        else
            model->browse(slow);
        EXPECT_TRUE(model->isOpening());
        EXPECT_TRUE(model->browsing()->isSameFile(slow)) << "the sidebar shows where the list goes";
        AppTest::processFor(0.5);
        EXPECT_EQ(model->loaded(), before) << "nothing is shown half-read";
        EXPECT_EQ(model->browsed(), before);
        ASSERT_TRUE(AppTest::processUntil([&] { return !model->isOpening(); }, 30));
        EXPECT_LT(probe.longest(), AppTest::longestStallSeconds);
        EXPECT_FALSE(model->error()) << model->error()->toStdString();
        ASSERT_NE(model->browsed(), nullptr);
        EXPECT_TRUE(model->browsed()->fileURL().isSameFile(slow));
        EXPECT_EQ(model->browsed()->tracks().size(), 6u) << "the set is taken whole";
        EXPECT_EQ(model->loaded(), loads ? model->browsed() : before);
    }
}

// While a set is being written, a second open goes on: the last one asked wins. A load drops
// every open asked before it, a browse the browses before it (the set being written is then
// never shown, even once written); a browse asked after a load follows it.
TEST_F(LibraryLoading, TheLastOpenAskedWinsWhileASetIsBeingRead) {
    const FileUrl slow = writeSet("Slow.rvm");
    struct Case {
        const char* asked;
        std::function<void(SetLibraryModel&)> ask;
        FileUrl loaded, browsed;
        bool slowShown;
    };
    const std::vector<Case> cases = {
        {"browse Slow, browse Beta", [&](SetLibraryModel& m) { m.browse(slow); m.browse(beta); }, alpha, beta, false},
        {"load Slow, load Beta", [&](SetLibraryModel& m) { m.load(slow, false); m.load(beta, false); }, beta, beta, false},
        {"browse Slow, load Beta", [&](SetLibraryModel& m) { m.browse(slow); m.load(beta, false); }, beta, beta, false},
        {"browse Slow, load Alpha", [&](SetLibraryModel& m) { m.browse(slow); m.load(alpha, false); }, alpha, alpha, false},
        {"load Slow, browse Beta", [&](SetLibraryModel& m) { m.load(slow, false); m.browse(beta); }, slow, beta, true},
        {"browse Slow, then load it", [&](SetLibraryModel& m) { m.browse(slow); m.load(slow, false); }, slow, slow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        loadAlpha();
        std::vector<FileUrl> shown;
        const auto record = [&] {
            for (SetDocument* document : {model->loaded(), model->browsed()})
                if (document) shown.push_back(document->fileURL());
        };
        const QMetaObject::Connection loadedSeen = QObject::connect(model.get(), &SetLibraryModel::loadedChanged, record);
        const QMetaObject::Connection browsedSeen = QObject::connect(model.get(), &SetLibraryModel::browsedChanged, record);
        {
            const Fixtures::InPlaceWriter writer(path("Slow.rvm"), setBytes(4), 15, 0.1);
            c.ask(*model);
            EXPECT_TRUE(model->browsing()->isSameFile(c.browsed)) << "the last one asked for the list";
            ASSERT_TRUE(AppTest::processUntil([&] { return writer.written() && !model->isOpening(); }, 30));
            AppTest::processFor(0.2);
        }
        QObject::disconnect(loadedSeen);
        QObject::disconnect(browsedSeen);
        ASSERT_NE(model->loaded(), nullptr);
        EXPECT_TRUE(model->loaded()->fileURL().isSameFile(c.loaded));
        EXPECT_TRUE(model->browsed()->fileURL().isSameFile(c.browsed));
        EXPECT_EQ(std::any_of(shown.begin(), shown.end(), [&](const FileUrl& url) { return url.isSameFile(slow); }),
                  c.slowShown);
        if (c.slowShown) {
            EXPECT_EQ(model->loaded()->tracks().size(), 4u) << "the set is taken whole";
        }
        EXPECT_FALSE(model->error());
    }
}

// A set that another program is still writing when the read's patience runs out is said to be
// being written, not unreadable; nothing else changes, and once written it opens.
TEST_F(LibraryLoading, ASetStillBeingWrittenWhenThePatienceEndsIsSaidToBeBeingWritten) {
    const FileUrl slow = writeSet("Slow.rvm");
    fileTiming = GuardedFile::Timing{0.05, 0.5, 1};
    SetDocument* const before = model->loaded();
    {
        const Fixtures::InPlaceWriter writer(path("Slow.rvm"), setBytes(6), 40, 0.1);
        model->browse(slow);
        ASSERT_TRUE(AppTest::processUntil([&] { return !model->isOpening(); }, 30));
        EXPECT_FALSE(writer.written()) << "the case needs a writer slower than the patience";
        ASSERT_TRUE(model->error());
        EXPECT_EQ(model->error()->toStdString(), "“Slow” is still being written by another program. Try again in a moment.");
        EXPECT_EQ(model->loaded(), before);
        EXPECT_EQ(model->browsed(), before);
        ASSERT_TRUE(AppTest::processUntil([&] { return writer.written(); }, 30));
    }
    model->browse(slow);
    settle();
    ASSERT_NE(model->browsed(), before);
    EXPECT_EQ(model->browsed()->tracks().size(), 6u);
}

// Loading or browsing another set in place of one that holds a change not yet saved passes the
// question of unsaved changes first, with the sets it would close: while it holds them back the
// sets stay as they are, and its word to go on does what was asked. Sets without such a change
// are not asked about.
TEST_F(LibraryLoading, ReplacingASetWithAnUnsavedChangeAsksFirst) {
    std::vector<std::vector<SetDocument*>> closing;
    std::function<void()> goOn;
    bool mayClose = false;
    SetLibraryModel::Setup made = setup();
    made.mayClose = [&](const std::vector<SetDocument*>& documents, std::function<void()> then) {
        closing.push_back(documents);
        goOn = std::move(then);
        return mayClose;
    };
    model.reset();
    model = std::make_unique<SetLibraryModel>(made);
    settle();

    model->load(beta, true);  // nothing unsaved: not asked
    settle();
    EXPECT_TRUE(closing.empty());

    // A load held back, then let go on.
    SetDocument* const changed = model->loaded();
    changed->setTempo(128, false);
    model->load(alpha, true);
    settle();
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing.front(), std::vector<SetDocument*>{changed});
    EXPECT_EQ(model->loaded(), changed) << "replaced while held back";
    EXPECT_FALSE(changed->isClosed());
    mayClose = true;
    std::exchange(goOn, {})();
    settle();
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(alpha)) << "the word to go on did nothing";

    // A browse that would close the browsed set with a change: the same.
    model->browse(gamma);
    settle();
    SetDocument* const browsed = model->browsed();
    browsed->setTempo(129, false);
    closing.clear();
    mayClose = false;
    model->browse(beta);
    settle();
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing.front(), std::vector<SetDocument*>{browsed});
    EXPECT_EQ(model->browsed(), browsed);
    mayClose = true;
    std::exchange(goOn, {})();
    settle();
    EXPECT_TRUE(model->browsed()->fileURL().isSameFile(beta));
}

// What the end of the last run kept where the window could not say it is said once the model
// has read it.
TEST_F(LibraryLoading, WhatTheLastRunKeptIsSaidAtTheStart) {
    SetLibraryModel::Setup made = setup();
    made.lastRunNotices = [] {
        return std::vector<SetDocument::Notice>{{QStringLiteral("A set could not be saved"), QStringLiteral("kept as /x/Friday.rvm")}};
    };
    model.reset();
    model = std::make_unique<SetLibraryModel>(made);
    std::vector<std::pair<QString, QString>> said;
    QObject::connect(model.get(), &SetLibraryModel::closedSetNoticed,
                     [&](const QString& title, const QString& message) { said.emplace_back(title, message); });
    ASSERT_TRUE(AppTest::processUntil([&] { return !said.empty(); }, 30));
    EXPECT_EQ(said.front(), std::make_pair(QStringLiteral("A set could not be saved"), QStringLiteral("kept as /x/Friday.rvm")));
}
