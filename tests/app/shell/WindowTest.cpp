/*
 * Tests the main window as a whole: how its title and document follow the library's loaded set,
 * how it looks when empty, and how it fits a small screen. A small library class owns real
 * documents on files in a private home, and changing its loaded set emits the signal the window
 * follows. The small-screen check takes two processes: one test starts the suite again with an
 * environment variable set, and a second test, skipped without that variable, measures the window
 * there.
 */
#include "DelegateFixture.h"

#include "app/document/MixSettings.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/shell/AppWindow.h"
#include "app/shell/SetLibraryInterface.h"
#include "app/shell/WindowTitle.h"
#include "app/support/OffscreenScreen.h"
#include "app/support/Screenshot.h"
#include "app/support/SuiteAgain.h"
#include "app/widgets/Theme.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"
#include "set/SetFile.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <filesystem>

namespace {

// A library holding the documents the test opens on set files in a private home; `show`
// makes one of them the loaded set.
class DocumentsLibrary final : public SetLibraryInterface {
public:
    // The order of these members matters. They are destroyed from last to first, so the documents
    // go before the mix settings they point to, the settings before the defaults, and the home
    // folder with the files last.
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("test.ravelmint.shell")};
    MixSettings mix{defaults};
    std::filesystem::path setsFolder = home.path() / "Music" / "Ravelmint";
    std::vector<std::unique_ptr<SetDocument>> documents;
    // Points to one of the documents above without owning it; null means that no set is loaded.
    SetDocument* current = nullptr;

    SetDocument* open(const std::string& name) {
        std::filesystem::create_directories(setsFolder);
        // An empty set is written first, so the document has a file to open.
        Files::writeAtomically(setsFolder / name, SetFile{}.encoded());
        SetDocument::Setup setup = SetDocument::Setup::standard();
        setup.mixSettings = &mix;
        documents.push_back(std::make_unique<SetDocument>(FileUrl::fromPath((setsFolder / name).string()), setup));
        // The pointer stays good as more sets are opened: a growing vector moves the unique_ptrs,
        // not the documents.
        return documents.back().get();
    }
    void show(SetDocument* document) {
        // Set before the signal goes out, because those who receive it may call loaded() at once.
        current = document;
        emit loadedChanged();
    }

    SetDocument* loaded() const override { return current; }
    // Loading by address does nothing here; tests pick the loaded set with show().
    void load(const FileUrl&, bool) override {}
    void closeAll() override { show(nullptr); }
};

}  // namespace

TEST(WindowTitle, IsTheSetFileNameWithoutItsExtension) {
    EXPECT_EQ(WindowTitle::of(FileUrl::fromPath("/sets/Friday Warmup.rvm")), QStringLiteral("Friday Warmup"));
    // Only the last dot starts the extension, so "v1.2" stays whole, and the extension may be in
    // capitals.
    EXPECT_EQ(WindowTitle::of(FileUrl::fromPath("/sets/v1.2 Closing.RVM")), QStringLiteral("v1.2 Closing"));
    // The cast picks the overload that takes a document. With no document the title is the app's
    // name.
    EXPECT_EQ(WindowTitle::of(static_cast<const SetDocument*>(nullptr)), QStringLiteral("Ravelmint"));
}

TEST(AppWindow, IsTitledAfterTheLoadedSetAndFollowsARename) {
    DocumentsLibrary sets;
    SetDocument* friday = sets.open("Friday Warmup.rvm");
    SetDocument* saturday = sets.open("Saturday Peak.rvm");
    const std::unique_ptr<MainWindow> window = makeAppWindow(sets);
    // Two sets are open by now but neither is loaded, so the title names neither.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ravelmint"));
    sets.show(friday);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Friday Warmup"));
    EXPECT_EQ(window->document(), friday);

    // The library renamed the file.
    friday->setFileURL(FileUrl::fromPath((sets.setsFolder / "Friday Closing.rvm").string()));
    // The library sends no signal for this; the window has to follow the document's own change of
    // address.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Friday Closing"));

    sets.show(saturday);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Saturday Peak"));
    EXPECT_EQ(window->document(), saturday);
    sets.closeAll();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ravelmint"));
}

TEST_F(DelegateFixture, TheMainWindowIsNamedMainAndDark) {
    const std::unique_ptr<MainWindow> window = makeAppWindow(library);
    window->show();
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->size(), QSize(1500, 880));
    EXPECT_EQ(window->palette().color(QPalette::Window), Theme::window);
    EXPECT_EQ(window->document(), nullptr);
}

namespace {

// Set in the suite started again on a small screen.
const char* const smallScreenVariable = "RAVELMINT_TEST_SMALL_SCREEN";

}  // namespace

// 1500 × 880 does not fit a 1280 × 720 screen: the suite runs again on one, since the offscreen
// platform takes its screen when the application starts.
TEST(AppWindow, OnASmallScreenOpensWithinIt) {
    // The variable marks the inner run, which must not start another.
    if (qEnvironmentVariableIsSet(smallScreenVariable)) GTEST_SKIP() << "the suite on the small screen runs the case inside";
    const AppTest::OffscreenScreen small({1280, 720});
    const AppTest::SuiteRun run = AppTest::runSuiteAgain(
        {{QStringLiteral("QT_QPA_PLATFORM"), QString::fromStdString(small.platform())}, {QString::fromLatin1(smallScreenVariable), QStringLiteral("1")}},
        QStringLiteral("AppWindowOnASmallScreen.*"));
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // An exit code of 0 is not enough: a run whose filter matched nothing, or whose test was
    // skipped, would also end with it.
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(AppWindowOnASmallScreen, TheWholeWindowIsOnIt) {
    if (!qEnvironmentVariableIsSet(smallScreenVariable)) GTEST_SKIP() << "runs in the suite started on a small screen";
    DocumentsLibrary sets;
    const std::unique_ptr<MainWindow> window = makeAppWindow(sets);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = window->screen()->availableGeometry();
    // The limits below mean something only if the window really is on the small screen, so its
    // size is checked first.
    ASSERT_EQ(available.size(), QSize(1280, 720));
    EXPECT_LE(window->frameGeometry().width(), available.width());
    EXPECT_LE(window->frameGeometry().height(), available.height());
    // A tiny window would pass the two limits above as well, hence this lower bound: at least 1200
    // of the 1280 available.
    EXPECT_GE(window->width(), 1200) << "as much of it as the screen has room for";
}

TEST_F(DelegateFixture, EmptyMainWindowScreenshot) {
    const std::unique_ptr<MainWindow> window = makeAppWindow(library);
    window->show();
    // grab() renders the widget itself, so nothing else on the screen gets into the picture.
    EXPECT_TRUE(AppTest::matchesReference(window->grab().toImage(), QStringLiteral("main-window-empty")));
}
