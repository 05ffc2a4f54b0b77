#include "DelegateFixture.h"

#include "app/document/MixSettings.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/shell/AppWindow.h"
#include "app/shell/StartupSets.h"
#include "app/shell/WindowTitle.h"
#include "app/support/Screenshot.h"
#include "app/widgets/Theme.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"
#include "set/SetFile.h"

#include <gtest/gtest.h>

#include <QMainWindow>

#include <filesystem>

namespace {

// Start-up sets over a private home: documents opened (not started) with private mix
// settings, confirmations recorded.
struct StartupFixture : ::testing::Test {
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("test.ravelmint.shell")};
    MixSettings mix{defaults};
    std::filesystem::path setsFolder = home.path() / "Music" / "Ravelmint";
    int questions = 0;

    StartupSets::Setup setup() {
        StartupSets::Setup made;
        made.defaults = &defaults;
        made.setsFolder = FileUrl::fromPath(setsFolder.string(), true);
        made.open = [this](const FileUrl& url) {
            SetDocument::Setup documentSetup = SetDocument::Setup::standard();
            documentSetup.mixSettings = &mix;
            return std::make_unique<SetDocument>(url, documentSetup);
        };
        made.confirm = [this](const QString&, const QString&) {
            ++questions;
            return true;
        };
        return made;
    }

    FileUrl writeSet(const std::string& name) const {
        std::filesystem::create_directories(setsFolder);
        const std::filesystem::path path = setsFolder / name;
        Files::writeAtomically(path, SetFile{}.encoded());
        return FileUrl::fromPath(path.string());
    }
};

}  // namespace

TEST(WindowTitle, IsTheSetFileNameWithoutItsExtension) {
    EXPECT_EQ(WindowTitle::of(FileUrl::fromPath("/sets/Friday Warmup.rvm")), QStringLiteral("Friday Warmup"));
    EXPECT_EQ(WindowTitle::of(FileUrl::fromPath("/sets/v1.2 Closing.RVM")), QStringLiteral("v1.2 Closing"));
    EXPECT_EQ(WindowTitle::of(static_cast<const SetDocument*>(nullptr)), QStringLiteral("Ravelmint"));
}

TEST_F(StartupFixture, StartsWithTheCommandLineSetElseTheLastSetElseANewOne) {
    const FileUrl named = writeSet("Friday Warmup.rvm");
    const FileUrl last = writeSet("Last Night.rvm");
    {
        StartupSets sets(setup());
        sets.restore(named);
        ASSERT_NE(sets.loaded(), nullptr);
        EXPECT_TRUE(sets.loaded()->fileURL().isSameFile(named));
        EXPECT_EQ(defaults.string("lastSet"), QString::fromStdString(named.path()));
    }
    defaults.set("lastSet", QString::fromStdString(last.path()));
    {
        StartupSets sets(setup());
        sets.restore(std::nullopt);
        ASSERT_NE(sets.loaded(), nullptr);
        EXPECT_TRUE(sets.loaded()->fileURL().isSameFile(last));
    }
    std::filesystem::remove(last.path());
    {
        StartupSets sets(setup());
        sets.restore(std::nullopt);
        ASSERT_NE(sets.loaded(), nullptr);
        const std::filesystem::path created = sets.loaded()->fileURL().path();
        EXPECT_EQ(created.parent_path(), setsFolder);
        EXPECT_EQ(created.extension(), ".rvm");
        EXPECT_NE(created.filename(), "Friday Warmup.rvm");
        EXPECT_EQ(defaults.string("lastSet"), QString::fromStdString(created.string()));
    }
}

TEST_F(StartupFixture, AnUnreadableSetLeavesTheLoadedOneAndSaysWhy) {
    const FileUrl good = writeSet("Friday Warmup.rvm");
    Files::writeAtomically(setsFolder / "Broken.rvm", "{ not a set");
    StartupSets sets(setup());
    // A missing set on the command line: the start goes on with the next choice.
    defaults.set("lastSet", QString::fromStdString(good.path()));
    sets.restore(FileUrl::fromPath((setsFolder / "Missing.rvm").string()));
    ASSERT_NE(sets.loaded(), nullptr);
    EXPECT_TRUE(sets.loaded()->fileURL().isSameFile(good));
    EXPECT_FALSE(sets.error().isEmpty());
    sets.load(good, true);
    ASSERT_NE(sets.loaded(), nullptr);
    EXPECT_TRUE(sets.error().isEmpty());
    sets.load(FileUrl::fromPath((setsFolder / "Broken.rvm").string()), true);
    EXPECT_FALSE(sets.error().isEmpty());
    ASSERT_NE(sets.loaded(), nullptr);
    EXPECT_TRUE(sets.loaded()->fileURL().isSameFile(good));
    // Nothing plays, so nothing was asked.
    EXPECT_EQ(questions, 0);
}

TEST_F(StartupFixture, TheWindowIsTitledAfterTheLoadedSetAndFollowsARename) {
    const FileUrl friday = writeSet("Friday Warmup.rvm");
    const FileUrl saturday = writeSet("Saturday Peak.rvm");
    StartupSets sets(setup());
    const std::unique_ptr<QMainWindow> window = makeAppWindow(sets);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ravelmint"));
    sets.restore(friday);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Friday Warmup"));

    // The library renamed the file.
    SetDocument* loaded = sets.loaded();
    loaded->setFileURL(FileUrl::fromPath((setsFolder / "Friday Closing.rvm").string()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Friday Closing"));

    sets.load(saturday, true);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Saturday Peak"));
    sets.closeAll();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ravelmint"));
}

TEST_F(DelegateFixture, TheMainWindowIsNamedMainAndDark) {
    const std::unique_ptr<QMainWindow> window = makeAppWindow(library);
    window->show();
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->size(), QSize(1500, 880));
    EXPECT_EQ(window->palette().color(QPalette::Window), Theme::window);
    EXPECT_EQ(window->centralWidget(), nullptr);
}

TEST_F(DelegateFixture, EmptyMainWindowScreenshot) {
    const std::unique_ptr<QMainWindow> window = makeAppWindow(library);
    window->show();
    EXPECT_TRUE(AppTest::matchesReference(window->grab().toImage(), QStringLiteral("main-window-empty")));
}
