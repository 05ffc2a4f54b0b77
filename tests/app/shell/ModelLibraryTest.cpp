/*
 * Runs the real library model, the ModelLibrary adapter and the application window together, and
 * checks that each change in the model reaches the window and each answer in the window reaches
 * the model. Sets are real files in a temporary home. Loading, adding and writing finish later, so
 * the tests run the event loop until the model or the file shows the result. A test writes its
 * sets and the lastSet key before it starts the model, which restores from them.
 */
#include "app/document/MixSettings.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/library/SetLibraryModel.h"
#include "app/shell/AppWindow.h"
#include "app/shell/ModelLibrary.h"
#include "app/shell/WindowAlerts.h"
#include "app/sidebar/SetsSidebar.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"
#include "set/SetFile.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <filesystem>
#include <memory>

namespace {

// The real library model over a private sets folder, without an engine.
struct ModelLibraryTest : ::testing::Test {
    // The order of these members matters: mix is built on defaults, and folder is derived from
    // home, so each must come after what it uses.
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("test.ravelmint.shell")};
    MixSettings mix{defaults};
    std::filesystem::path folder = home.path() / "Music" / "Ravelmint";

    // Writes a set without entries and returns its URL. It also creates the sets folder, which a
    // test needs before it writes files there by itself.
    FileUrl writeSet(const std::string& name) const {
        std::filesystem::create_directories(folder);
        Files::writeAtomically(folder / name, SetFile{}.encoded());
        return FileUrl::fromPath((folder / name).string());
    }

    // Builds the model and returns once restoring is over, so lastSet has to be stored before this
    // call. The model keeps a pointer to the fixture's defaults and a callback into the fixture,
    // and so must not outlive the test body.
    std::unique_ptr<SetLibraryModel> start() {
        SetLibraryModel::Setup setup;
        setup.folder = FileUrl::fromPath(folder.string(), true);
        setup.defaults = &defaults;
        setup.documentSetup = [this] {
            SetDocument::Setup made = SetDocument::Setup::standard();
            made.mixSettings = &mix;
            // An empty link: the documents get no engine.
            made.engineLink = [] { return std::shared_ptr<EngineLink>(); };
            return made;
        };
        // Agrees to every stop at once, as a real question would block the test waiting for an
        // answer.
        setup.confirmStop = [](const QString&, const QString&) { return true; };
        setup.showOpenFailure = [](const QString&) {};
        auto model = std::make_unique<SetLibraryModel>(setup);
        settle(*model);
        return model;
    }
    // Runs the event loop until the sets asked for are read (beside the main thread) and shown.
    static void settle(const SetLibraryModel& model) {
        // A failed ASSERT leaves only this function, not the test that called it, so the callers
        // still check the state they depend on.
        ASSERT_TRUE(AppTest::processUntil([&] { return !model.isRestoring() && !model.isOpening(); }, 30));
    }
};

}  // namespace

TEST_F(ModelLibraryTest, TheWindowShowsTheModelsLoadedAndBrowsedSets) {
    const FileUrl friday = writeSet("Friday.rvm");
    const FileUrl saturday = writeSet("Saturday.rvm");
    defaults.set(QStringLiteral("lastSet"), QString::fromStdString(friday.path()));
    const std::unique_ptr<SetLibraryModel> model = start();
    // Model, library and window are declared in this order so that they go in reverse: the window
    // before the library it shows, and the library before the model it refers to.
    ModelLibrary library(*model);
    ASSERT_NE(library.loaded(), nullptr);
    EXPECT_TRUE(library.loaded()->fileURL().isSameFile(friday));

    const std::unique_ptr<MainWindow> window = makeAppWindow(library);
    library.attach(*window);
    // Shown, the window makes the loaded set's stack the active one: replacing that set must
    // leave the group without it.
    window->show();
    EXPECT_EQ(window->document(), model->loaded());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Friday"));
    // Every open set's steps belong to the window's one undo group.
    EXPECT_TRUE(window->undoGroup().stacks().contains(model->loaded()->undoStack()));

    model->browse(saturday);
    settle(*model);
    // Browsing must leave the loaded set alone; were both the same document, the two checks below
    // could not tell them apart.
    ASSERT_NE(model->browsed(), model->loaded());
    EXPECT_EQ(window->browsed(), model->browsed());
    EXPECT_EQ(window->document(), model->loaded());

    // Watches from before the load, or a signal sent during the call would be missed. At least one
    // is asked for, as the exact number is not part of what is tested.
    QSignalSpy changed(&library, &SetLibraryInterface::loadedChanged);
    library.load(saturday, true);
    settle(*model);
    EXPECT_GE(changed.count(), 1);
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(saturday));
    EXPECT_EQ(window->document(), model->loaded());
    // Saturday was the browsed set and is now the loaded one, so both views must end on the same
    // document.
    EXPECT_EQ(window->browsed(), model->loaded());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Saturday"));

    // Closing ends the document but leaves the model pointing at it, which is why it can still be
    // asked afterwards.
    library.closeAll();
    EXPECT_TRUE(model->loaded()->isClosed());
}

TEST_F(ModelLibraryTest, TheWindowAsksTheModelsDuplicatesQuestionAndAnswersItThroughTheModel) {
    const FileUrl friday = writeSet("Friday.rvm");
    const FileUrl other = writeSet("Other.rvm");
    defaults.set(QStringLiteral("lastSet"), QString::fromStdString(friday.path()));
    const std::unique_ptr<SetLibraryModel> model = start();
    ModelLibrary library(*model);
    const std::unique_ptr<MainWindow> window = makeAppWindow(library);
    library.attach(*window);

    PendingImport pending;
    for (const char* name : {"/music/dup.mp3", "/music/new.mp3"}) {
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = FileUrl::fromPath(name);
        pending.tracks.push_back(Track::reading(entry));
    }
    // Duplicates are marked by track id, not by path, so the id must come from the track made
    // above. Only the first of the two is marked, hence the question about 1 track.
    pending.duplicates.insert(pending.tracks[0].id());
    // Puts the question straight into the model, without a real add. The window has to react
    // within this call, since no event loop runs before the alert is looked up.
    model->setPendingAdd(SetLibraryModel::PendingAdd{other, pending});
    QMessageBox* alert = window->alerts().alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("1 track is already in the set"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("dup"));

    // Return takes the alert's default button, which adds the new file and skips the duplicate.
    // The question is cleared at once, while the set file follows later.
    QTest::keyClick(alert, Qt::Key_Return);
    EXPECT_FALSE(model->pendingAdd().has_value());
    // Written beside the main thread.
    ASSERT_TRUE(AppTest::processUntil([&] { return SetFile::decode(Files::readAll(other.path())).entries.size() == 1; }, 30));
    // The set began without entries, so the wait above ends only when the add is on disk; this
    // second read checks what was written.
    const SetFile written = SetFile::decode(Files::readAll(other.path()));
    ASSERT_EQ(written.entries.size(), 1u) << "the duplicate was skipped";
    EXPECT_EQ(written.entries[0].file.path(), "/music/new.mp3");
    EXPECT_EQ(window->alerts().alert(), nullptr);
}

TEST_F(ModelLibraryTest, ASecondDuplicatesQuestionWaitsForTheFirstAnswer) {
    const FileUrl friday = writeSet("Friday.rvm");
    defaults.set(QStringLiteral("lastSet"), QString::fromStdString(friday.path()));
    // Two closed sets that each hold a file the add brings again.
    std::vector<FileUrl> sets;
    for (const char* name : {"One.rvm", "Two.rvm"}) {
        SetFile file;
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = FileUrl::fromPath("/music/dup.mp3");
        file.entries.push_back(entry);
        // Relies on the folder that writeSet made for Friday above.
        Files::writeAtomically(folder / name, file.encoded());
        sets.push_back(FileUrl::fromPath((folder / name).string()));
    }
    const std::unique_ptr<SetLibraryModel> model = start();
    ModelLibrary library(*model);
    const std::unique_ptr<MainWindow> window = makeAppWindow(library);
    library.attach(*window);
    EXPECT_NE(window->setsSidebar()->findChild<SetsSidebar*>(), nullptr) << "the sidebar pane shows the model";

    const std::vector<FileUrl> files{FileUrl::fromPath("/music/dup.mp3"), FileUrl::fromPath("/music/new.mp3")};
    model->addTracks(files, sets[0]);
    // The first question must be up before the second add is made, or it would not be certain
    // which of the two waits in the queue.
    ASSERT_TRUE(AppTest::processUntil([&] { return model->pendingAdd().has_value(); }));
    model->addTracks(files, sets[1]);
    ASSERT_TRUE(AppTest::processUntil([&] { return model->queuedAdds() == 1; }));

    // Cancelling the first leaves the second, which the window asks next.
    ASSERT_NE(window->alerts().alert(), nullptr);
    // Escape drops the whole add, not just the duplicate: One.rvm still has its single entry
    // afterwards. The next question takes its place within the key press, so no waiting is needed
    // here.
    QTest::keyClick(window->alerts().alert(), Qt::Key_Escape);
    ASSERT_TRUE(model->pendingAdd().has_value());
    EXPECT_TRUE(model->pendingAdd()->set.isSameFile(sets[1]));
    ASSERT_NE(window->alerts().alert(), nullptr);
    EXPECT_EQ(SetFile::decode(Files::readAll(sets[0].path())).entries.size(), 1u);

    // Answering it leaves nothing waiting.
    QTest::keyClick(window->alerts().alert(), Qt::Key_Return);
    EXPECT_FALSE(model->pendingAdd().has_value());
    EXPECT_EQ(window->alerts().alert(), nullptr);
    // The one entry it had plus new.mp3 makes 2; adding the duplicate as well would give 3.
    EXPECT_TRUE(AppTest::processUntil([&] { return SetFile::decode(Files::readAll(sets[1].path())).entries.size() == 2; }, 30))
        << "the new file, not the duplicate";
}
