/*
 * Tests what a window shows for its sets and its library: the question about duplicates in an
 * import, error alerts and the export sheet. A test puts state on a document or the library, the
 * window's alerts react to it, and an answer goes back to whichever owner holds that state, after
 * which the next one waiting comes up. When several wait, the loaded set comes before the browsed
 * set and the library last. An alert already up keeps its place until it is answered or its
 * question is settled elsewhere.
 */
#include "AlertFixture.h"
#include "KeyEvents.h"

#include "app/shell/ExportProgressSheet.h"
#include "app/shell/SetCommands.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>

#include <fstream>
#include <map>

namespace {

struct WindowAlertsTest : AlertFixture {
    // Makes the document's set read-only, where nothing can be written (not even by root), and
    // saves a change.
    void failSave(SetDocument* document) {
        // A failed ASSERT leaves only this helper, not the calling test, so callers check for the
        // error or its alert themselves.
        ASSERT_EQ(::chmod(document->fileURL().path().c_str(), 0444), 0);
        // The tempo moves by one from its current value, so there is a change to save on each
        // call.
        document->setTempo(document->effectiveTempo() + 1, false);
        document->saveNow();
        // The save's outcome is in before this returns, which lets callers read saveError()
        // straight after.
        ASSERT_TRUE(fileSettled(*document));
    }
};

}  // namespace

TEST(DuplicatesQuestionTest, TitleCountsAndMessageListsFiveNamesThenTheRest) {
    struct Case {
        std::vector<std::string> titles;
        // Counted from the front of `titles`: with 1, the first title is the duplicate and the
        // others are new.
        std::size_t duplicates;
        const char* title;
        const char* message;
        std::size_t repeats = 0;  // of the duplicates, those that only repeat a new track
    };
    // The title splits the duplicates in two: 3 duplicates of which 2 are repeats read as 3 - 2 =
    // 1 already in the set and 2 repeated. The message lists both kinds together and stops after
    // five names, so 7 duplicates give five names and "and 2 more", while exactly five give no
    // such line.
    const std::vector<Case> cases{
        {{"Solo", "Other"}, 1, "1 track is already in the set", "Solo"},
        {{"A", "B", "C", "New"}, 3, "3 tracks are already in the set", "A\nB\nC"},
        {{"1", "2", "3", "4", "5", "6", "7"}, 7, "7 tracks are already in the set", "1\n2\n3\n4\n5\nand 2 more"},
        {{"1", "2", "3", "4", "5", "New"}, 5, "5 tracks are already in the set", "1\n2\n3\n4\n5"},
        // An untitled track is named by its file without the extension.
        {{"", "Titled"}, 2, "2 tracks are already in the set", "file0\nTitled"},
        // Repeats within the import are not said to be in the set.
        {{"A", "New"}, 1, "1 track is repeated in this import", "A", 1},
        {{"A", "B", "C"}, 3, "3 tracks are repeated in this import", "A\nB\nC", 3},
        {{"A", "B", "C"}, 3, "1 track is already in the set, 2 repeated in this import", "A\nB\nC", 2},
        {{"A", "B", "C", "D"}, 4, "3 tracks are already in the set, 1 repeated in this import", "A\nB\nC\nD", 1},
    };
    for (const Case& c : cases) {
        const std::optional<PendingImport> pending = AlertFixture::importOf(c.titles, c.duplicates, std::nullopt, c.repeats);
        EXPECT_EQ(WindowAlerts::duplicatesTitle(pending), QString::fromUtf8(c.title));
        EXPECT_EQ(WindowAlerts::duplicatesMessage(pending), QString::fromUtf8(c.message));
    }
    // With no import pending the message is empty, so it can be asked for without checking first.
    EXPECT_EQ(WindowAlerts::duplicatesMessage(std::nullopt), QString());
}

TEST_F(WindowAlertsTest, TheButtonsAnswerTheLoadedElseTheBrowsedSetElseTheLibrary) {
    enum class Owner { loaded, browsed, library };
    struct Case {
        Owner owner;
        // Either a key to press or the label of a button. Return answers as Skip Duplicates, the
        // default button, and Escape as Cancel.
        std::variant<Qt::Key, const char*> answer;
        std::optional<bool> resolved;  // skippingDuplicates; none: dropped
    };
    const std::vector<Case> cases{
        {Owner::loaded, Qt::Key_Return, true},      {Owner::loaded, "Add All", false},
        {Owner::loaded, Qt::Key_Escape, std::nullopt}, {Owner::browsed, "Skip Duplicates", true},
        {Owner::browsed, "Add All", false},        {Owner::browsed, "Cancel", std::nullopt},
        {Owner::library, Qt::Key_Return, true},     {Owner::library, "Add All", false},
        {Owner::library, Qt::Key_Escape, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.owner));
        // Both sets are opened anew for each case with one track, which the counts below start
        // from.
        SetDocument* loaded = open("loaded", 1);
        SetDocument* browsed = open("browsed", 1);
        makeWindow(loaded, browsed).setLibrary(&library);
        // Null stands for the library, which holds its question itself instead of on a document.
        SetDocument* owner = c.owner == Owner::loaded ? loaded : c.owner == Owner::browsed ? browsed : nullptr;
        if (owner != nullptr) owner->setPendingImport(oneOfThree());
        else library.hold(oneOfThree());
        ASSERT_EQ(window->alerts().shownKind(), WindowAlerts::Kind::duplicates);
        EXPECT_EQ(alertTitle(), QStringLiteral("1 track is already in the set"));
        EXPECT_EQ(alert()->informativeText(), QStringLiteral("Dup"));
        EXPECT_EQ(alert()->defaultButton()->text(), QStringLiteral("Skip Duplicates"));

        if (const auto* key = std::get_if<Qt::Key>(&c.answer)) answerWith(*key);
        else answerWith(QString::fromUtf8(std::get<const char*>(c.answer)));

        EXPECT_EQ(alert(), nullptr);
        // Of the three tracks in the import one is a duplicate. Cancelling adds 0, skipping adds
        // the 2 new ones and Add All adds all 3, so the owner ends with 1, 3 or 4 tracks.
        const std::size_t added = !c.resolved ? 0 : *c.resolved ? 2 : 3;
        if (owner != nullptr) {
            EXPECT_FALSE(owner->pendingImport().has_value());
            EXPECT_EQ(owner->tracks().size(), 1 + added);
            EXPECT_EQ((owner == loaded ? browsed : loaded)->tracks().size(), 1u) << "the other set is untouched";
        } else {
            EXPECT_FALSE(library.pending.has_value());
            // The library records an answer as the flag it was resolved with. A cancel adds no
            // flag and counts as a drop instead.
            EXPECT_EQ(library.resolved, c.resolved ? std::vector<bool>{*c.resolved} : std::vector<bool>{});
            EXPECT_EQ(library.drops, c.resolved ? 0 : 1);
        }
        // The library and its records last across the cases, so they are cleared by hand. The
        // window goes too, so the next case's alerts come from a window made for its own sets.
        window.reset();
        library.resolved.clear();
        library.drops = 0;
    }
}

TEST_F(WindowAlertsTest, TheLibrarysQuestionSurvivesTheDocumentsAnswerAndComesNext) {
    SetDocument* loaded = open("loaded", 1);
    makeWindow(loaded).setLibrary(&library);
    // Nothing else is waiting at this point, so the library's question goes up at once, although a
    // document's would have come first had both been waiting.
    library.hold(importOf({"Held", "Other"}, 1));
    loaded->setPendingImport(oneOfThree());
    EXPECT_EQ(alert()->informativeText(), QStringLiteral("Held")) << "the alert up stays until answered";

    answerWith(Qt::Key_Escape);
    EXPECT_EQ(library.drops, 1);
    // The cancel has brought up the document's question, which had been waiting. This new one from
    // the library therefore queues behind it.
    library.hold(importOf({"Held", "Other"}, 1));
    EXPECT_EQ(alert()->informativeText(), QStringLiteral("Dup")) << "the document's question comes first";

    answerWith(Qt::Key_Return);
    // Return skips the one duplicate among the three, so 1 + 2 = 3 tracks.
    EXPECT_EQ(loaded->tracks().size(), 3u);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->informativeText(), QStringLiteral("Held"));
    EXPECT_EQ(library.drops, 1) << "answering the document's question keeps the library's";
    answerWith(QStringLiteral("Add All"));
    EXPECT_EQ(library.resolved, std::vector<bool>{false});

    // cancelImport drops the first owner's question only.
    loaded->setPendingImport(oneOfThree());
    library.hold(oneOfThree());
    window->alerts().cancelImport();
    EXPECT_FALSE(loaded->pendingImport().has_value());
    EXPECT_TRUE(library.pending.has_value());
}

// Imports into one set meet duplicates one after the other: the later waits behind the
// question up, which keeps its own title and counts, and answering that asks the later's.
TEST_F(WindowAlertsTest, AnImportsQuestionWaitingBehindTheOneUpIsAskedNext) {
    SetDocument* loaded = open("loaded", 1);
    makeWindow(loaded).setLibrary(&library);
    std::map<std::string, FileUrl> files;
    for (const char* name : {"a", "b", "c", "d"}) {
        // The files hold no audio, yet the import still makes tracks of them; with no title to go
        // by, the question names them by their files.
        std::ofstream(path(std::string(name) + ".wav")) << "not audio";
        files[name] = FileUrl::fromPath(path(std::string(name) + ".wav").string());
    }
    loaded->importItems({files["a"], files["b"]}, std::nullopt);
    // The set had one track and both files are new, so it reaches 3 without a question. The next
    // import has to wait for this, since a and b count as already in the set only once they are
    // there.
    ASSERT_TRUE(AppTest::processUntil([&] { return loaded->tracks().size() == 3; }, 30));
    loaded->importItems({files["a"], files["b"], files["c"]}, std::nullopt);
    ASSERT_TRUE(AppTest::processUntil([&] { return alert() != nullptr; }, 30));
    loaded->importItems({files["a"], files["d"]}, std::nullopt);
    // Waiting for the count shows that this import has reached the queue before the first question
    // is answered; otherwise the order of the two would not be tested.
    ASSERT_TRUE(AppTest::processUntil([&] { return loaded->importsWaiting() == 1; }, 30));

    const auto asked = [&](const char* title, const char* names) {
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->windowTitle(), QString::fromUtf8(title));
        EXPECT_EQ(alertTitle(), QString::fromUtf8(title));
        EXPECT_EQ(alert()->informativeText(), QString::fromUtf8(names));
    };
    // The second import also brings c, which is new and so is neither counted nor named. The third
    // import, now waiting, must not change these numbers either.
    asked("2 tracks are already in the set", "a\nb");
    answerWith(Qt::Key_Return);
    // The third import is counted by itself: a is in the set and d is new, which makes 1.
    asked("1 track is already in the set", "a");
    answerWith(Qt::Key_Return);
    EXPECT_EQ(alert(), nullptr);
    std::vector<std::string> names;
    for (const Track& track : loaded->tracks()) names.push_back(track.entry.file.lastPathComponent());
    // Each answer skipped the duplicates, so no name appears twice, and the tracks stand in the
    // order in which the imports were settled.
    EXPECT_EQ(names, (std::vector<std::string>{"loaded0.wav", "a.wav", "b.wav", "c.wav", "d.wav"}));
}

TEST_F(WindowAlertsTest, AQuestionAnsweredElsewhereClosesWithoutDroppingAnother) {
    SetDocument* loaded = open("loaded", 1);
    makeWindow(loaded).setLibrary(&library);
    loaded->setPendingImport(oneOfThree());
    library.hold(oneOfThree());
    // The answer goes to the document directly and not through the alert. Closing that alert must
    // not count as a cancel, or the library's question that comes up next could be dropped with
    // it.
    loaded->resolveImport(true);
    ASSERT_EQ(window->alerts().shownKind(), WindowAlerts::Kind::duplicates);
    EXPECT_TRUE(library.pending.has_value());
    EXPECT_EQ(library.drops, 0);
}

TEST_F(WindowAlertsTest, ErrorAlertsShowTheirTextAndClearTheirErrorWhenDismissed) {
    // The panel takes the place of a file dialog: an export goes to the address in `answer`, which
    // the export cases set before they start.
    auto panel = std::make_shared<FixedExportPanel>();
    ExportPanel::install(panel);
    SetDocument* loaded = open("loaded", 2);
    makeWindow(loaded);

    struct Case {
        const char* title;
        std::function<void()> fail;
        // Reads the error from the document itself, so it must hold while the alert is up and no
        // longer once the alert is dismissed.
        std::function<bool()> failed;
    };
    // The cases share one document and run in this order. Both exports fail because their target
    // lies in a folder that does not exist. The failed save comes last and leaves the set's file
    // read-only, so a case added after it could not save the set.
    const std::vector<Case> cases{
        {"Playback is not available", [&] { loaded->setPlaybackError(QStringLiteral("No engine")); },
         [&] { return loaded->playbackError().has_value(); }},
        {"The mix could not be exported",
         [&] {
             panel->answer = FileUrl::fromPath((home.path() / "missing" / "mix.wav").string());
             loaded->exportMix(SetExporter::Format::wav);
         },
         [&] { return loaded->exportError().has_value(); }},
        {"The playlist could not be exported",
         [&] {
             panel->answer = FileUrl::fromPath((home.path() / "missing" / "list.m3u8").string());
             loaded->exportPlaylist();
         },
         [&] { return loaded->playlistExportError().has_value(); }},
        {"The rating could not be saved", [&] { loaded->rate(loaded->tracks().front().id(), 2); },
         [&] { return loaded->ratingError().has_value(); }},
        {"The set could not be saved",
         [&] { failSave(loaded); },
         [&] { return loaded->saveError().has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.fail();
        // Waits for the error and its alert together, as either may come only after events have
        // been processed.
        ASSERT_TRUE(AppTest::processUntil([&] { return c.failed() && alert() != nullptr; }, 30));
        EXPECT_EQ(alertTitle(), QString::fromUtf8(c.title));
        EXPECT_FALSE(alert()->informativeText().isEmpty());
        answerWith(Qt::Key_Return);
        EXPECT_FALSE(c.failed()) << "dismissing clears the error";
        EXPECT_EQ(alert(), nullptr);
    }
    // The panel is installed for the whole process, so it is taken out again before other tests
    // run.
    ExportPanel::install(nullptr);
}

TEST_F(WindowAlertsTest, BothSetsFailingToSaveShowTheLoadedSetsErrorFirst) {
    SetDocument* loaded = open("loaded", 1);
    SetDocument* browsed = open("browsed", 1);
    makeWindow(loaded, browsed);
    // The browsed set fails first; its alert is up when the loaded set fails.
    failSave(browsed);
    failSave(loaded);
    ASSERT_TRUE(browsed->saveError() && loaded->saveError());
    // The loaded set has precedence only when the next alert is chosen; it does not push aside one
    // that is being read.
    EXPECT_EQ(alert()->informativeText(), *browsed->saveError()) << "an alert up stays";
    answerWith(Qt::Key_Return);
    EXPECT_FALSE(browsed->saveError().has_value());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->informativeText(), *loaded->saveError());
    answerWith(Qt::Key_Return);

    // Both failing while no alert is up: the loaded set's comes first.
    browsed->saveNow();
    // Without a window no alert can be up. Both files are still read-only, so both saves fail
    // again, and the window made below finds two errors at once and has to choose.
    window.reset();
    loaded->saveNow();
    ASSERT_TRUE(fileSettled(*browsed) && fileSettled(*loaded));
    makeWindow(loaded, browsed);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->informativeText(), *loaded->saveError());
    answerWith(Qt::Key_Return);
    EXPECT_FALSE(loaded->saveError().has_value());
    EXPECT_TRUE(browsed->saveError().has_value()) << "dismissing clears only the error shown";
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->informativeText(), *browsed->saveError());
    answerWith(Qt::Key_Return);
    EXPECT_FALSE(browsed->saveError().has_value());
}

TEST_F(WindowAlertsTest, TheExportSheetStaysUntilTheDocumentClearsItsProgress) {
    auto panel = std::make_shared<FixedExportPanel>();
    panel->answer = FileUrl::fromPath(path("mix.wav").string());
    ExportPanel::install(panel);
    // The export of these three tracks has to outlast the key presses below: its progress is
    // asserted to be still there after them.
    SetFile set;
    for (const char* name : {"a", "b", "c"}) set.entries.push_back(entry(kicks(124, name)));
    documents.push_back(std::make_unique<SetDocument>(writeSet(set, "kicks.rvm"), setup()));
    SetDocument* loaded = documents.back().get();
    loaded->start();
    ASSERT_TRUE(settle(*loaded));
    makeWindow(loaded);
    // The window's Quit, as the menu bar has it.
    auto* quit = new QAction(QStringLiteral("Quit"), window.get());
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    int quits = 0;
    QObject::connect(quit, &QAction::triggered, [&] { ++quits; });

    loaded->exportMix(SetExporter::Format::wav);
    // The sheet is expected as soon as exportMix() returns, with no wait, and so still shows 0%.
    ExportProgressSheet* sheet = window->alerts().sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheet->width(), 340);
    EXPECT_EQ(sheet->findChildren<QLabel*>().front()->text(), QStringLiteral("Exporting mix…"));
    EXPECT_EQ(sheet->percent()->text(), QStringLiteral("0%"));
    EXPECT_EQ(sheet->bar()->value(), 0);

    // A close request, such as a title bar would send, is refused; otherwise the export would run
    // on with nothing to show it.
    sheet->close();
    EXPECT_TRUE(sheet->isVisible()) << "only the window closes the sheet";
    // The sheet blocks the window, whose Quit (Ctrl+Q) it takes: a quit stops the export.
    QApplication::setActiveWindow(sheet);
    // Qt matches shortcuts against the active window, so no key is sent before the sheet is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    // Quit only counts in this test, so it is Escape that cancels the export. The cancel takes
    // effect later, which is why the progress and the sheet are both still there just after the
    // key.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(loaded->exportProgress().has_value());
    EXPECT_EQ(window->alerts().sheet(), sheet) << "the sheet stays until the document ends the export";
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(AppTest::processUntil([&] { return !loaded->exportProgress().has_value(); }, 60));
    EXPECT_EQ(window->alerts().sheet(), nullptr);
    EXPECT_FALSE(loaded->exportError().has_value()) << "a cancelled export reports nothing";
    // Cancelling leaves no file at the chosen address, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(path("mix.wav")));
    ExportPanel::install(nullptr);
}

// A failed save leaves the window its keys: quitting, where the change that could not be saved
// is asked about, stays at hand (Ctrl+Q) while the failure is shown.
TEST_F(WindowAlertsTest, AFailedSaveLeavesTheQuitKeyToTheWindow) {
    SetDocument* loaded = open("loaded", 1);
    makeWindow(loaded);
    int quits = 0;
    SetCommands::Hooks hooks;
    // Takes the place of the real quit, so that Ctrl+Q is counted and the test goes on.
    hooks.quit = [&quits] { ++quits; };
    new SetCommands(*window, shortcuts, nullptr, std::move(hooks));
    showActive();
    failSave(loaded);
    ASSERT_TRUE(AppTest::processUntil([&] { return alert() != nullptr && alert()->isVisible(); }, 30));
    EXPECT_EQ(alertTitle(), QStringLiteral("The set could not be saved"));
    // A modal alert would block input to the window, and with it the shortcut pressed next.
    EXPECT_EQ(alert()->windowModality(), Qt::NonModal);
    // The key is sent to the alert, not to the window, and must still arrive at the window's quit
    // command.
    press(alert(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    answerWith(Qt::Key_Return);
}
