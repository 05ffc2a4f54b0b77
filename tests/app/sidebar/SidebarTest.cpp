// The sets sidebar: browsing by click, loading by double click, the context menu, renaming,
// deleting with its confirmation, Ctrl+Backspace and the sets-folder error alert.
#include "SidebarFixture.h"

#include "app/support/AccessibleCrawl.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QPushButton>

// Drives the whole sidebar as a user would, with clicks, keys, menu entries and dialog buttons,
// and checks the results in the model, on disk and in the list's selection. Browsing and loading
// are kept apart throughout: a click changes the browsed set, a double click the loaded one. Sets
// are opened beside the main thread, so tests call settle() before they read a newly opened
// document. Dialogs are reached through the sidebar's accessors, which give nothing once a dialog
// is closed, so a test can check both that one opened and that it went away.
struct SetsSidebarTest : SidebarFixture {
    // Separators are listed as "-", so comparing the texts also checks how the entries are
    // grouped.
    static std::vector<QString> texts(const QMenu& menu) {
        std::vector<QString> found;
        for (const QAction* action : menu.actions()) found.push_back(action->isSeparator() ? "-" : action->text());
        return found;
    }
    // Triggers the first entry with this exact text. A missing entry is recorded as a failure but
    // doesn't end the test.
    static void trigger(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions())
            if (action->text() == text) return action->trigger();
        ADD_FAILURE() << "no entry " << text.toStdString();
    }
    // The click runs the box's handlers before it returns, so the helper returns at once and
    // doesn't touch the box again.
    static void press(QMessageBox& box, const QString& text) {
        for (QAbstractButton* button : box.buttons())
            if (button->text() == text) return button->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    QString selected() const {
        const QModelIndexList rows = sidebar->list()->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : sidebar->rows().value(rows.first());
    }
};

TEST_F(SetsSidebarTest, AClickBrowsesASetAndAGroupChangesNothing) {
    show();
    // The pointer is kept to prove that browsing leaves the same loaded document in place, not
    // merely one for the same file.
    SetDocument* loaded = model->loaded();
    EXPECT_EQ(selected(), value(top)) << "the browsed set is highlighted";

    click(row(inner));
    settle();
    ASSERT_NE(model->browsed(), nullptr);
    EXPECT_TRUE(model->browsed()->fileURL().isSameFile(inner));
    EXPECT_EQ(model->loaded(), loaded) << "the loaded set stays";
    EXPECT_EQ(selected(), value(inner));

    SetDocument* browsed = model->browsed();
    click(row(group));
    EXPECT_EQ(model->browsed(), browsed);
    EXPECT_EQ(selected(), value(inner)) << "the highlight stays on the browsed set";

    // Browsed from elsewhere: the highlight follows.
    model->browse(followed);
    // There is no settle() in between: the highlight follows the request and doesn't wait for the
    // set to be read.
    EXPECT_EQ(selected(), value(followed));
}

TEST_F(SetsSidebarTest, ADoubleClickLoadsASetOnly) {
    show();
    doubleClick(row(group));
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(top));
    doubleClick(row(inner));
    settle();
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(inner));

    // While the loaded set plays, loading asks first.
    play(*model->loaded());
    doubleClick(row(followed));
    // The wait's own result is not checked; if no question comes, the size check that follows
    // fails.
    AppTest::processUntil([&] { return !asked.empty(); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(inner)) << "cancelled";
}

TEST_F(SetsSidebarTest, TheLoadedSetFromOutsideIsTheFirstRowAndBrowsesIt) {
    const auto outside = home.path() / "Elsewhere" / "Gig.rvm";
    std::filesystem::create_directories(outside.parent_path());
    Files::writeAtomically(outside, SetFile{}.encoded());
    model->load(FileUrl::fromPath(outside.string()), false);
    settle();
    // The sidebar is made after the load, so it must find the outside set's row and its highlight
    // while being built.
    show();
    const QModelIndex first = sidebar->rows().index(0, 0);
    EXPECT_EQ(sidebar->rows().value(first), SetLibraryModel::loadedSet);
    EXPECT_EQ(selected(), SetLibraryModel::loadedSet);
    click(row(inner));
    settle();
    click(first);
    settle();
    // Both pointers are equal: browsing this row shows the loaded document itself, not a second
    // one opened from the same file.
    EXPECT_EQ(model->browsed(), model->loaded());
    EXPECT_EQ(selected(), SetLibraryModel::loadedSet);
    doubleClick(first);
    // Loading the set that is already loaded replaces nothing, so no question may be asked.
    EXPECT_TRUE(asked.empty());
}

TEST_F(SetsSidebarTest, TheMenuOffersWhatFitsTheClickedRow) {
    show();
    const std::vector<QString> setInGroup{"Load", "-", "New Set", "New Group", "-", "Rename…", "Show in File Manager", "-",
                                          "Delete"};
    std::vector<QString> following = setInGroup;
    // Position 7 is the separator before Delete, so the extra entry lands right after "Show in
    // File Manager" and in the same section.
    following.insert(following.begin() + 7, "Show Followed Folder in File Manager");
    const std::vector<QString> groupMenu{"New Set", "New Group", "-", "Rename…", "Show in File Manager", "-", "Delete"};
    struct Case {
        std::vector<QString> values;
        std::vector<QString> entries;
    };
    // The loaded-set row has no library item behind it, so it gets the same short menu as the
    // background.
    for (const Case& c : {Case{{value(inner)}, setInGroup}, Case{{value(followed)}, following}, Case{{value(group)}, groupMenu},
                          Case{{}, {"New Set", "New Group"}}, Case{{SetLibraryModel::loadedSet}, {"New Set", "New Group"}}}) {
        SCOPED_TRACE(c.values.empty() ? "background" : c.values[0].toStdString());
        const std::unique_ptr<QMenu> menu(sidebar->menu(c.values));
        EXPECT_EQ(texts(*menu), c.entries);
    }
    std::unique_ptr<QMenu> menu(sidebar->menu({value(inner)}));
    EXPECT_EQ(menu->actions().back()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));

    // New entries go into the group of the clicked set.
    trigger(*menu, "New Set");
    settle();
    EXPECT_TRUE(model->browsed()->fileURL().deletingLastPathComponent().isSameFile(group));
    trigger(*menu, "New Group");
    // The folder is checked with no wait, so the group must exist by the time the entry's action
    // returns. Unlike a new set, it opens the rename dialog at once.
    EXPECT_TRUE(std::filesystem::is_directory(path("Warmups/New Group")));
    ASSERT_TRUE(sidebar->renameAlert());
    EXPECT_EQ(sidebar->renameField()->text(), "New Group");
    EXPECT_EQ(sidebar->renameField()->placeholderText(), "Name");
    sidebar->renameAlert()->reject();
    EXPECT_TRUE(std::filesystem::is_directory(path("Warmups/New Group"))) << "Cancel keeps the name";

    // On the background they go to the top level.
    menu.reset(sidebar->menu({}));
    trigger(*menu, "New Set");
    settle();
    // The set browsed just before lay in Warmups, so this shows that the clicked place decides the
    // target and not the browsed set.
    EXPECT_TRUE(model->browsed()->fileURL().deletingLastPathComponent().isSameFile(folder));
}

TEST_F(SetsSidebarTest, TheHeaderMakesGroupsAndSetsAtTheTopLevel) {
    show();
    // A set inside a group is browsed first, to show that the header's buttons ignore it and still
    // create at the top level.
    model->browse(inner);
    sidebar->header()->findChild<QAbstractButton*>("newGroup")->click();
    EXPECT_TRUE(std::filesystem::is_directory(path("New Group")));
    ASSERT_TRUE(sidebar->renameAlert());
    EXPECT_EQ(sidebar->renameField()->text(), "New Group");
    sidebar->renameAlert()->reject();

    sidebar->header()->findChild<QAbstractButton*>("newSet")->click();
    settle();  // the new set is opened as every set is, beside the main thread
    EXPECT_TRUE(model->browsed()->fileURL().deletingLastPathComponent().isSameFile(folder));
    EXPECT_FALSE(sidebar->renameAlert()) << "no rename for a new set";
}

TEST_F(SetsSidebarTest, DeletingDissolvesGroupsAtOnceAndAsksForSets) {
    show();
    const auto one = *sidebar->find(value(inner));
    sidebar->deleteItems({one});
    ASSERT_TRUE(sidebar->trashConfirmation());
    EXPECT_EQ(sidebar->trashConfirmation()->text(), "Move the set “Inner” to the Trash?");
    press(*sidebar->trashConfirmation(), "Cancel");
    EXPECT_TRUE(std::filesystem::exists(inner.path()));
    // Cancel must also forget the sets that were waiting for the answer, or a later confirmation
    // could take them along.
    EXPECT_TRUE(sidebar->trashing().empty());

    const FileUrl other = writeSet("Other.rvm");
    // The file is written straight to disk, so the test waits until the library has noticed it and
    // the sidebar can find it.
    ASSERT_TRUE(AppTest::processUntil([&] { return sidebar->find(value(other)).has_value(); }));
    // A mixed selection is split: the group is dissolved at once and its sets move up a level,
    // while Top and Other wait for the answer. The question therefore counts 2 sets, not 3 items.
    sidebar->deleteItems({*sidebar->find(value(group)), *sidebar->find(value(top)), *sidebar->find(value(other))});
    EXPECT_TRUE(std::filesystem::exists(path("Inner.rvm"))) << "the group is dissolved without asking";
    EXPECT_FALSE(std::filesystem::exists(group.path()));
    ASSERT_TRUE(sidebar->trashConfirmation());
    EXPECT_EQ(sidebar->trashConfirmation()->text(), "Move 2 sets to the Trash?");
    press(*sidebar->trashConfirmation(), "Move to Trash");
    // Once the open sets' saves have ended, beside the main thread.
    ASSERT_TRUE(AppTest::processUntil([&] { return !std::filesystem::exists(top.path()); }, 30));
    EXPECT_FALSE(std::filesystem::exists(other.path()));
    // Inner and Deep must not be among these, since dissolving a group trashes only its folder.
    EXPECT_EQ(trashed().size(), 3u) << "the group folder and both sets";
    EXPECT_FALSE(model->error());
}

TEST_F(SetsSidebarTest, CtrlBackspaceAsksForTheBrowsedSetWhileTheListHasTheFocus) {
    show();
    model->browse(inner);
    SetsSidebarList& list = *sidebar->list();
    list.setFocus();
    ASSERT_TRUE(AppTest::processUntil([&] { return list.hasFocus(); }));
    // Focus in the list also tells the model which pane is in use.
    EXPECT_EQ(model->browsePane(), SetLibraryModel::BrowsePane::sets);

    QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_FALSE(sidebar->trashConfirmation()) << "without Ctrl nothing";
    QTest::keyClick(&list, Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(sidebar->trashConfirmation());
    EXPECT_EQ(sidebar->trashConfirmation()->text(), "Move the set “Inner” to the Trash?");
    press(*sidebar->trashConfirmation(), "Cancel");

    // The loaded-set row from elsewhere, or no browsed set: nothing.
    const auto outside = home.path() / "Elsewhere" / "Gig.rvm";
    std::filesystem::create_directories(outside.parent_path());
    Files::writeAtomically(outside, SetFile{}.encoded());
    model->load(FileUrl::fromPath(outside.string()), false);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_FALSE(sidebar->trashConfirmation());

    // The model asking for the sets pane focuses the list.
    model->setBrowsePane(SetLibraryModel::BrowsePane::tracks);
    list.clearFocus();
    model->setBrowsePane(SetLibraryModel::BrowsePane::sets);
    EXPECT_TRUE(list.hasFocus());
}

// From the keyboard the list's menu opens with the Menu key and with Shift+F10 alike, for the
// highlighted set, beside its row.
TEST_F(SetsSidebarTest, TheMenuKeyAndShiftF10OpenTheMenuOfTheHighlightedSet) {
    show();
    // Key presses and the window's menu request go to the focus widget of an active window, so
    // activation is awaited before the list takes the focus.
    QApplication::setActiveWindow(sidebar.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
    SetsSidebarList& list = *sidebar->list();
    list.setFocus();
    list.setCurrentIndex(row(inner));
    // This local list hides the fixture's member of the same name, which records the questions
    // asked before loading.
    std::vector<QString> asked;
    // Replaces the sidebar's handler, so each request is recorded and no menu opens. One pixel is
    // taken off the height before the check: in a viewport h high, y from 1 to h passes, which
    // allows a point just below a row that ends at the bottom edge.
    list.contextMenu = [&](const QString& value, const QPoint& at) {
        asked.push_back(value);
        EXPECT_TRUE(list.viewport()->rect().contains(list.viewport()->mapFromGlobal(at) - QPoint(0, 1))) << "beside the row";
    };
    // The platform turns the Menu key into the window's keyboard request for a menu.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    // Sent to the native window and not to the list, so the way from the window to the focused
    // list is tested as well.
    QCoreApplication::sendEvent(list.window()->windowHandle(), &menuKey);
    QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
    // One entry is expected from each key, so a key that does nothing and one that asks twice both
    // fail.
    EXPECT_EQ(asked, (std::vector<QString>{value(inner), value(inner)}));
}

TEST_F(SetsSidebarTest, ABadRenameShowsTheErrorAndOKClearsIt) {
    show();
    sidebar->startRenaming(sidebar->find(value(inner)));
    ASSERT_TRUE(sidebar->renameAlert());
    EXPECT_EQ(sidebar->renameAlert()->windowTitle(), "Rename");
    EXPECT_EQ(sidebar->renameField()->text(), "Inner");
    QTest::keyClicks(sidebar->renameField(), "/x");
    // Return accepts the dialog, which closes even though the name is refused; the refusal then
    // appears in a separate alert.
    QTest::keyClick(sidebar->renameField(), Qt::Key_Return);
    EXPECT_FALSE(sidebar->renameAlert());
    EXPECT_TRUE(std::filesystem::exists(inner.path()));

    ASSERT_TRUE(sidebar->errorAlert());
    EXPECT_EQ(sidebar->errorAlert()->text(), "The sets folder could not be changed");
    EXPECT_EQ(sidebar->errorAlert()->informativeText(), "“/x” can't be used as a name.") << "typing replaces the selected name";
    press(*sidebar->errorAlert(), "OK");
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(sidebar->errorAlert());

    // A good name renames; an error that comes while the sidebar is hidden waits for it.
    sidebar->startRenaming(sidebar->find(value(inner)));
    sidebar->renameField()->setText("  Opening  ");
    sidebar->renameAlert()->accept();
    // The spaces around the name are trimmed, and the set stays in its group: "  Opening  " gives
    // Warmups/Opening.rvm.
    EXPECT_TRUE(std::filesystem::exists(path("Warmups/Opening.rvm")));
    sidebar->hide();
    // The refused name sets the model's error while the sidebar is hidden, so the alert may appear
    // only with the show() below.
    model->rename(url("Warmups/Opening.rvm"), ".hidden");
    EXPECT_FALSE(sidebar->errorAlert());
    sidebar->show();
    EXPECT_TRUE(sidebar->errorAlert());
}

TEST_F(SetsSidebarTest, Screenshot) {
    show({240, 200});
    // The browsed set as the focused list shows it.
    sidebar->list()->setFocus();
    // Lets the focus change and pending layout reach the widgets before they are drawn.
    AppTest::processFor(0.05);
    QImage image(sidebar->size(), QImage::Format_ARGB32_Premultiplied);
    // Widget size and a pixel ratio of 1 fix the image's dimensions whatever the screen, and the
    // magenta fill makes any spot the sidebar leaves unpainted stand out against the reference.
    image.setDevicePixelRatio(1);
    image.fill(Qt::magenta);
    sidebar->render(&image);
    EXPECT_TRUE(AppTest::matchesReference(image, QStringLiteral("sets-sidebar")));
}

// Every object of the sidebar, its tree asked by row, column and index up to and past its end
// as a screen reader's bridge asks, answers (in a forked child, each call bounded); the index
// handed out for a row leads back to that row, with the group open or closed.
TEST_F(SetsSidebarTest, EveryObjectAnswersScreenReaders) {
    // Accessibility is switched on before the sidebar is built, so its widgets live with it active
    // from the start.
    QAccessible::setActive(true);
    show();
    for (const bool expanded : {true, false}) {
        sidebar->list()->setExpanded(row(group), expanded);
        const AppTest::BoundedRun run = AppTest::crawlBounded({{QAccessible::queryAccessibleInterface(sidebar.get()), "sidebar"}});
        EXPECT_EQ(run.fault, "");
        // The streamed text is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(run.failures.empty()) << run.failures.front();
        // Searching backwards from position 0 can match only at the start, so this tests each
        // report line's prefix.
        EXPECT_TRUE(std::any_of(run.reports.begin(), run.reports.end(), [](const std::string& line) { return line.rfind("24\t", 0) == 0; }))
            << "the rows are tree items";
    }
}
