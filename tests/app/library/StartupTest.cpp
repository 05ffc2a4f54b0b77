// The start-up restore without an engine: which set ends up loaded, the last set, the quit
// snapshot and the sets folder itself.
#include "LibraryFixture.h"
#include "app/support/MainThreadProbe.h"
#include "fixtures/InPlaceWriter.h"

#include "config/JsonCoding.h"

#include <fcntl.h>
#include <sys/stat.h>

using LibraryStartup = LibraryFixture;

TEST_F(LibraryStartup, AnEmptyFolderGetsExactlyOneNewEmptySetLoadedAndRemembered) {
    // Also when the folder holds only empty groups: a group without sets gives nothing.
    for (const bool withEmptyGroups : {false, true}) {
        std::filesystem::remove_all(folder.path());
        if (withEmptyGroups) makeGroup("Empty/Inner");
        const auto model = start();
        std::vector<std::filesystem::path> sets;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            if (entry.path().extension() == ".rvm") sets.push_back(entry.path());
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].parent_path(), std::filesystem::path(folder.path()));
        const Json written = JsonCoding::parse(Files::readAll(sets[0]));
        EXPECT_EQ(written.size(), 2u) << written.dump();
        EXPECT_EQ(written.value("version", 0), 1);
        EXPECT_EQ(written.value("entries", Json()), Json::array());
        ASSERT_NE(model->loaded(), nullptr);
        EXPECT_EQ(model->loaded(), model->browsed());
        EXPECT_EQ(model->loaded()->fileURL().path(), sets[0].string());
        EXPECT_EQ(lastSet(), QString::fromStdString(sets[0].string()));
        EXPECT_FALSE(model->error());
        model->closeAll();
    }
}

TEST_F(LibraryStartup, TheFirstSetDepthFirstLoadsWhenTheLastSetIsGone) {
    writeSet("Acid/X.rvm");
    writeSet("Alpha.rvm");
    // No last set, and a last set whose file was deleted since.
    for (const std::optional<std::string>& last : {std::optional<std::string>{}, std::optional<std::string>{path("Gone.rvm")}}) {
        if (last)
            setLastSet(*last);
        else
            defaults.remove(QStringLiteral("lastSet"));
        const auto model = start();
        ASSERT_NE(model->loaded(), nullptr);
        EXPECT_TRUE(model->loaded()->fileURL().isSameFile(url("Acid/X.rvm")))
            << "a group is searched at its own place in the order";
        EXPECT_EQ(lastSet(), QString::fromStdString(path("Acid/X.rvm").string()));
        model->closeAll();
    }
}

TEST_F(LibraryStartup, TheLastSetLoadsWhenItExists) {
    writeSet("Acid/X.rvm");
    // Outside the sets folder.
    const auto elsewhere = home.path() / "Elsewhere.rvm";
    Files::writeAtomically(elsewhere, SetFile{}.encoded());
    setLastSet(elsewhere.string());
    const auto model = start();
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_EQ(model->loaded()->fileURL().path(), elsewhere.string());
    EXPECT_TRUE(model->loaded()->isStarted());
}

TEST_F(LibraryStartup, AnUnreadableLastSetLoadsNothingKeepsTheLastSetAndSaysWhyOnce) {
    writeSet("Alpha.rvm");
    Files::writeAtomically(path("Broken.rvm"), "not a set");
    setLastSet(path("Broken.rvm").string());
    const auto model = start();
    EXPECT_EQ(model->loaded(), nullptr) << "no other set is tried";
    EXPECT_EQ(model->browsed(), nullptr);
    EXPECT_EQ(lastSet(), QString::fromStdString(path("Broken.rvm").string()));
    ASSERT_TRUE(model->error());
    AppTest::processFor(0.1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], *model->error());
    // Closing with nothing loaded stores no snapshot.
    defaults.set(QStringLiteral("quitSnapshot"), QByteArray("{}"));
    model->closeAll();
    EXPECT_FALSE(defaults.contains(QStringLiteral("quitSnapshot")));
}

TEST_F(LibraryStartup, TheQuitSnapshotIsRemovedAtEveryStartAndAppliedOnlyToItsSet) {
    const FileUrl alpha = writeSet("Alpha.rvm");
    const FileUrl beta = writeSet("Beta.rvm");
    const TimelinePosition where{12.5, 30};
    struct Case {
        std::optional<QByteArray> stored;
        bool applied;
    };
    const auto of = [&](const FileUrl& set) {
        return QByteArray::fromStdString(QuitSnapshot{set, std::nullopt, where}.encoded());
    };
    const Case cases[] = {
        {of(alpha), true},
        {of(beta), false},             // another set than the loaded one
        {QByteArray("not json"), false},  // undecodable
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        setLastSet(alpha.path());
        if (c.stored)
            defaults.set(QStringLiteral("quitSnapshot"), *c.stored);
        else
            defaults.remove(QStringLiteral("quitSnapshot"));
        const auto model = start();
        EXPECT_FALSE(defaults.contains(QStringLiteral("quitSnapshot")));
        ASSERT_NE(model->loaded(), nullptr);
        EXPECT_EQ(model->loaded()->restoredTimeline(), c.applied ? std::optional(where) : std::nullopt);
        model->closeAll();
        // Closing stores a fresh snapshot; the next round sets its own.
    }
}

TEST_F(LibraryStartup, TheSetsFolderIsMadeWithItsParentsAndAFolderThatCannotBeMadeStops) {
    EXPECT_FALSE(std::filesystem::exists(folder.path()));
    { const auto model = start(); }
    EXPECT_TRUE(std::filesystem::is_directory(folder.path()));

    // A file where the folder should be.
    std::filesystem::remove_all(folder.path());
    Files::writeAtomically(folder.path(), "in the way");
    try {
        start();
        FAIL() << "the model was made without its folder";
    } catch (const SetLibraryModel::Failure& failure) {
        EXPECT_TRUE(std::string(failure.what()).starts_with("Could not open the sets folder: ")) << failure.what();
    }
}

TEST_F(LibraryStartup, AChangeOnDiskIsListedByTheWatcher) {
    const auto model = start();
    const auto before = model->items();
    int changes = 0;
    QObject::connect(model.get(), &SetLibraryModel::itemsChanged, [&] { ++changes; });
    const FileUrl group = makeGroup("Later");
    ASSERT_TRUE(AppTest::processUntil([&] { return model->items().size() == before.size() + 1; }));
    // A group made since is watched too.
    writeSet("Later/Inside.rvm");
    ASSERT_TRUE(AppTest::processUntil([&] {
        for (const auto& item : model->items())
            if (item.url.isSameFile(group) && item.children && item.children->size() == 1) return true;
        return false;
    }));
    const int seen = changes;
    // Touching a file without changing what is listed notifies nobody.
    ::utimensat(AT_FDCWD, path("Later/Inside.rvm").c_str(), nullptr, 0);
    AppTest::processFor(0.3);
    EXPECT_EQ(changes, seen);

    // A set that starts following a folder is read again and listed with it.
    SetFile following;
    following.folder = SetFolder{FileUrl::fromPath("/Music/Deep", true), {}, false};
    writeSet("Later/Inside.rvm", following);
    ASSERT_TRUE(AppTest::processUntil([&] {
        for (const auto& item : model->items())
            if (item.url.isSameFile(group) && item.children && item.children->size() == 1)
                return item.children->front().folder == FileUrl::fromPath("/Music/Deep", true);
        return false;
    }));
}

TEST_F(LibraryStartup, AClaimedRecoveryLoadsItsSetElseItsFileGoesAndTheLastSetLoads) {
    const FileUrl alpha = writeSet("Alpha.rvm");
    const FileUrl beta = writeSet("Beta.rvm");
    const PlaybackRecoveryFile file = SetDocument::recoveryFile();
    struct Case {
        FileUrl set;
        FileUrl loaded;
    };
    for (const Case& c : {Case{beta, beta}, Case{url("Deleted.rvm"), alpha}}) {
        SCOPED_TRACE(c.set.text());
        setLastSet(alpha.path());
        QuitSnapshot{c.loaded, std::nullopt, TimelinePosition{2, 8}}.store(defaults);
        // The round before asked the shared writer to remove the record once its resume
        // ended; that remove lands before this round's record, not on it.
        RecoveryWriter::shared().flush();
        file.write(PlaybackRecovery{c.set, 0, 120, SetDocument::systemWallNow(), 0});
        const auto model = start();
        ASSERT_NE(model->loaded(), nullptr);
        EXPECT_TRUE(model->loaded()->fileURL().isSameFile(c.loaded));
        EXPECT_EQ(lastSet(), QString::fromStdString(c.loaded.path()));
        const bool resumed = c.set == c.loaded;
        EXPECT_EQ(model->error().has_value(), !resumed);
        EXPECT_EQ(model->loaded()->restoredTimeline().has_value(), !resumed)
            << "the snapshot is applied only on the last set's row";
        if (!resumed) {
            RecoveryWriter::shared().flush();
            EXPECT_FALSE(file.read()) << "a recovery that is not resumed is deleted";
        }
        model->closeAll();
    }
}

// The last set is being written in place by another program as the application starts: the
// model is made at once with nothing loaded (the window shows its empty state), the restore
// reads the set beside the main thread, whose event loop turns all along, and loads it whole
// once written, with its quit snapshot; a set browsed meanwhile follows the restore.
TEST_F(LibraryStartup, ALastSetBeingWrittenAtStartIsLoadedWholeOnceWritten) {
    const FileUrl alpha = writeSet("Alpha.rvm");
    const FileUrl slow = writeSet("Slow.rvm");
    setLastSet(slow.path());
    const TimelinePosition where{2, 24};
    QuitSnapshot{slow, std::nullopt, where}.store(defaults);
    SetFile theirs;
    for (const char* name : {"/Audio/a.wav", "/Audio/b.wav", "/Audio/c.wav", "/Audio/d.wav", "/Audio/e.wav"})
        theirs.entries.push_back(DocumentFixture::entry(FileUrl::fromPath(name)));
    AppTest::MainThreadProbe probe;
    std::unique_ptr<SetLibraryModel> model;
    {
        const Fixtures::InPlaceWriter writer(path("Slow.rvm"), theirs.encoded(), 20, 0.1);
        EXPECT_LT(AppTest::MainThreadProbe::timeOf([&] { model = constructed(); }), AppTest::longestStallSeconds);
        EXPECT_TRUE(model->isRestoring());
        EXPECT_EQ(model->loaded(), nullptr);
        model->browse(alpha);
        AppTest::processFor(0.5);
        EXPECT_EQ(model->loaded(), nullptr) << "nothing is shown half-read";
        EXPECT_EQ(model->browsed(), nullptr) << "held until the restore";
        ASSERT_TRUE(settled(*model));
    }
    EXPECT_LT(probe.longest(), AppTest::longestStallSeconds);
    EXPECT_FALSE(model->error());
    ASSERT_NE(model->loaded(), nullptr);
    EXPECT_TRUE(model->loaded()->fileURL().isSameFile(slow));
    EXPECT_EQ(model->loaded()->tracks().size(), 5u) << "the set is taken whole";
    EXPECT_EQ(model->loaded()->restoredTimeline(), where);
    ASSERT_NE(model->browsed(), nullptr);
    EXPECT_TRUE(model->browsed()->fileURL().isSameFile(alpha));
    EXPECT_EQ(lastSet(), QString::fromStdString(slow.path()));
    model->closeAll();
}
