// Where the version edited here cannot simply be written: another program's version is there
// and ours cannot be kept beside it (a full disk, a name too long, the next name taken by
// anything, the set's folder gone), or the set is being written by another program. Neither
// version is ever lost, the window is never held, and the user is told where ours went.
#include "SetFileFixture.h"

#include "fixtures/InPlaceWriter.h"
#include "fixtures/SmallDisk.h"
#include "platform/FolderEvents.h"
#include "platform/Folders.h"

#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;

struct KeptVersionsTest : SetFileFixture {
    std::vector<SetDocument::Notice> closedNotices;

    // Every message the document and its close said, in order.
    std::vector<std::string> said(const SetDocument& document) const {
        std::vector<std::string> messages;
        for (const SetDocument::Notice& notice : document.notices()) messages.push_back(notice.message.toStdString());
        for (const SetDocument::Notice& notice : closedNotices) messages.push_back(notice.message.toStdString());
        return messages;
    }

    // Opens `url` telling closed notices to this fixture; `adjust` changes the set-up further.
    std::unique_ptr<SetDocument> openedTelling(const FileUrl& url, const std::function<void(SetDocument::Setup&)>& adjust = {}) {
        return opened(url, [&](SetDocument::Setup& made) {
            made.closedNotice = [this](const SetDocument::Notice& notice) { closedNotices.push_back(notice); };
            if (adjust) adjust(made);
        });
    }

    // A new version of `first` written by another program over `url`: one track more.
    SetFile theirsOver(const FileUrl& url, const SetFile& first) const {
        SetFile theirs = first;
        theirs.entries.push_back(entry(audio));
        renameIn(url.path(), theirs.encoded());
        return theirs;
    }

    // How many times in `seconds` (on the wall's clock, which the documents' clock follows) a
    // set in `folder` edited here, over which another program wrote its version, tries to
    // keep ours beside it, where that cannot be written (`full` is called once the other
    // version is there): the temporary files made there, each attempt's own.
    std::size_t attemptsWhileFull(const fs::path& folder, const std::function<void(SetDocument::Setup&)>& adjust,
                                  const std::function<void()>& full, double seconds) {
        const SetFile first = setOf(2);
        Files::writeAtomically(folder / "Friday.rvm", first.encoded());
        const FileUrl url = FileUrl::fromPath((folder / "Friday.rvm").string());
        const std::unique_ptr<SetDocument> document = openedTelling(url, [&](SetDocument::Setup& made) {
            made.lookIn = {folder};
            adjust(made);
        });
        document->setTempo(130, false);
        theirsOver(url, first);
        full();
        FolderEvents events;
        EXPECT_TRUE(events.watchFolder(folder).has_value());
        std::set<std::string> temporaries;
        clock.advance(1);  // the delayed save
        const auto start = std::chrono::steady_clock::now();
        for (double now = 0; now < seconds; now = Fixtures::secondsSince(start)) {
            AppTest::processFor(0.05);
            clock.advance(Fixtures::secondsSince(start) - now);
            for (const FolderEvents::Event& event : events.take())
                if (Files::isTemporaryName(event.name)) temporaries.insert(event.name);
        }
        EXPECT_TRUE(document->unsavedReason().has_value()) << "ours was kept after all";
        document->close();
        EXPECT_TRUE(fileSettled(*document));
        return temporaries.size();
    }
};

// The retries of a change that cannot be kept: one every few seconds (and one for each edit),
// whatever their own temporary files do in the set's folder, which its watch sees come and go.
constexpr double retrySeconds = 5;
constexpr double watchedSeconds = 10;
constexpr std::size_t mostAttempts = std::size_t(watchedSeconds / retrySeconds) + 2;  // and the first save

bool anyContains(const std::vector<std::string>& messages, const std::string& text) {
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& each) { return each.find(text) != std::string::npos; });
}

}  // namespace

// A full disk: the other version stays on disk byte for byte through the next save, the next
// edit and the retries, the edit stays pending and is said to be unsaved; once there is room,
// ours is kept beside it by itself.
TEST_F(KeptVersionsTest, AVersionThatCannotBeKeptBesideIsNeverWrittenOver) {
    std::atomic<bool> full = true;
    const SetFile first = setOf(2);
    const FileUrl url = put(first, "Friday.rvm");
    const std::unique_ptr<SetDocument> document = openedTelling(url, [&](SetDocument::Setup& made) {
        made.writeNewSet = [&full](GuardedFile& file, std::string_view bytes) {
            if (full) Files::fail(ENOSPC, "writing", file.path());
            file.write(bytes);
        };
    });

    document->setTempo(130, false);
    const std::string theirs = theirsOver(url, first).encoded();
    clock.advance(1);
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_EQ(Files::readAll(url.path()), theirs) << "written over after the next save";
    EXPECT_EQ(document->tempo(), 130.0) << "the edit is dropped";
    ASSERT_TRUE(document->unsavedReason().has_value()) << "the edit is not said to be unsaved";
    ASSERT_TRUE(document->saveError().has_value());
    EXPECT_NE(document->saveError()->toStdString().find("Nothing was written over the other version"), std::string::npos)
        << document->saveError()->toStdString();
    EXPECT_EQ(setFiles().size(), 1u);

    document->setTempo(131, false);  // the next edit
    clock.advance(1);
    ASSERT_TRUE(fileSettled(*document));
    clock.advance(5);  // a retry
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_EQ(Files::readAll(url.path()), theirs) << "written over by the next edit or a retry";
    EXPECT_TRUE(document->unsavedReason().has_value());

    full = false;
    clock.advance(5);
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_EQ(Files::readAll(url.path()), theirs);
    const fs::path kept = sets / "Friday (edited here).rvm";
    ASSERT_TRUE(fs::exists(kept)) << "not kept once there is room";
    EXPECT_EQ(SetFile::decode(Files::readAll(kept)).bpm, 131.0);
    EXPECT_EQ(document->fileURL().path(), kept.string());
    EXPECT_FALSE(document->unsavedReason().has_value());
    document->close();
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_EQ(Files::readAll(url.path()), theirs) << "written over at quit";
}

// The same at quit, where nothing can be written anywhere: the other version stays, and the
// close says that the change could not be kept.
TEST_F(KeptVersionsTest, AtQuitAVersionThatCannotBeKeptAnywhereLeavesTheOtherOneAsItIs) {
    const SetFile first = setOf(2);
    const FileUrl url = put(first, "Friday.rvm");
    const std::unique_ptr<SetDocument> document = openedTelling(url, [](SetDocument::Setup& made) {
        made.writeNewSet = [](GuardedFile& file, std::string_view) { Files::fail(ENOSPC, "writing", file.path()); };
    });
    document->setTempo(130, false);
    const std::string theirs = theirsOver(url, first).encoded();
    document->close();
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_EQ(Files::readAll(url.path()), theirs);
    ASSERT_EQ(closedNotices.size(), 1u);
    EXPECT_EQ(closedNotices.front().title.toStdString(), "A set could not be saved");
}

// A full disk (a small file system holding the set and the kept folder, filled once the other
// version is there): the retries keep their pace.
TEST_F(KeptVersionsTest, RetriesKeepTheirPaceOnAFullDisk) {
    Fixtures::SmallDisk disk(home.path() / "disk", 1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "needs root, to mount the small file system that stands for a full disk";
    const fs::path folder = disk.path() / "Sets";
    fs::create_directories(folder);
    const std::size_t attempts = attemptsWhileFull(
        folder, [&](SetDocument::Setup& made) { made.keptFolder = disk.path() / "Kept Sets"; }, [&] { disk.fill(); },
        watchedSeconds);
    EXPECT_LE(attempts, mostAttempts) << "attempts in " << watchedSeconds << " s";
    EXPECT_GE(attempts, 1u) << "never tried";
}

// The same without root: a writer of new sets that fails as on a full disk once it has made its
// temporary file.
TEST_F(KeptVersionsTest, RetriesKeepTheirPaceWhateverTheirTemporaryFilesDo) {
    const std::size_t attempts = attemptsWhileFull(
        sets,
        [](SetDocument::Setup& made) {
            made.writeNewSet = [](GuardedFile& file, std::string_view) {
                { const Files::Replacement temporary(file.path()); }
                Files::fail(ENOSPC, "writing", file.path());
            };
        },
        [] {}, watchedSeconds);
    EXPECT_LE(attempts, mostAttempts) << "attempts in " << watchedSeconds << " s";
    EXPECT_GE(attempts, 1u) << "never tried";
}

// The new set's name: shortened where the folder's names cannot hold it, and the next free
// number where the name is taken by anything (an earlier conflict's version, a link to
// nowhere).
TEST_F(KeptVersionsTest, OursGoesToANameThatCanBeWritten) {
    const std::string longName(240, 'x');
    struct Case {
        const char* name;
        std::string set;                     // the set's file name
        std::function<void(const fs::path&)> prepare;  // given the sets folder
        std::function<bool(const std::string&)> expected;  // the new set's file name
    };
    const Case cases[] = {
        {"a set name of 240 bytes", longName + ".rvm", [](const fs::path&) {},
         [&](const std::string& name) {
             return name.size() <= 255 && name.rfind(std::string(200, 'x'), 0) == 0 &&
                    name.find(" (edited here).rvm") != std::string::npos;
         }},
        {"a second conflict: “(edited here)” holds the first one's version", "Friday.rvm",
         [this](const fs::path&) { put(setOf(1), "Friday (edited here).rvm"); },
         [](const std::string& name) { return name == "Friday (edited here) 2.rvm"; }},
        {"the next free name a link to nowhere", "Friday.rvm",
         [this](const fs::path& folder) {
             put(setOf(1), "Friday (edited here).rvm");
             fs::create_symlink(folder / "nowhere" / "set.rvm", folder / "Friday (edited here) 2.rvm");
         },
         [](const std::string& name) { return name == "Friday (edited here) 3.rvm"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& each : fs::directory_iterator(sets)) fs::remove_all(each.path());
        c.prepare(sets);
        const SetFile first = setOf(2);
        const FileUrl url = put(first, c.set);
        const std::unique_ptr<SetDocument> document = openedTelling(url);
        document->setTempo(130, false);
        const std::string theirs = theirsOver(url, first).encoded();
        clock.advance(1);
        ASSERT_TRUE(fileSettled(*document));
        EXPECT_EQ(Files::readAll(url.path()), theirs) << "theirs is written over";
        const fs::path kept = document->fileURL().path();
        EXPECT_EQ(kept.parent_path(), sets);
        EXPECT_TRUE(c.expected(kept.filename().string())) << kept.filename();
        EXPECT_EQ(SetFile::decode(Files::readAll(kept)).bpm, 130.0);
        EXPECT_FALSE(document->unsavedReason().has_value());
        EXPECT_FALSE(fs::exists(sets / "nowhere")) << "written through the link";
        document->close();
        ASSERT_TRUE(fileSettled(*document));
    }
}

// Another program removes the set's folder while an edit is pending, and the set is closed:
// the edit is in a file in the sets folder, and the user is told which.
TEST_F(KeptVersionsTest, AnEditToASetWhoseFolderWasRemovedIsKeptWhereTheUserIsTold) {
    fs::create_directories(sets / "Group");
    const FileUrl url = put(setOf(2), "Group/Friday.rvm");
    const std::unique_ptr<SetDocument> document = openedTelling(url);
    fs::remove_all(sets / "Group");
    document->setTempo(131, false);
    document->close();
    ASSERT_TRUE(fileSettled(*document));
    const fs::path kept = sets / "Friday (edited here).rvm";
    ASSERT_TRUE(fs::exists(kept)) << "no file holds the edit";
    EXPECT_EQ(SetFile::decode(Files::readAll(kept)).bpm, 131.0);
    EXPECT_TRUE(anyContains(said(*document), "Friday (edited here)")) << "the user is not told where";
    EXPECT_FALSE(fs::exists(sets / "Group")) << "the folder made again";
}

// A set file that cannot be written at all (made read-only), at close: the edit is kept as a
// new set beside it, the file keeps what it held, and the close says where the edit went.
TEST_F(KeptVersionsTest, AnEditThatCannotBeSavedIsKeptAsANewSetAtClose) {
    const SetFile first = setOf(2);
    const FileUrl url = put(first, "Friday.rvm");
    const std::unique_ptr<SetDocument> document = openedTelling(url);
    ASSERT_EQ(::chmod(url.path().c_str(), 0444), 0);
    document->setTempo(131, false);
    clock.advance(1);
    ASSERT_TRUE(fileSettled(*document));
    ASSERT_TRUE(document->unsavedReason().has_value());
    document->close();
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_EQ(Files::readAll(url.path()), first.encoded());
    EXPECT_EQ(SetFile::decode(Files::readAll(sets / "Friday (edited here).rvm")).bpm, 131.0);
    ASSERT_EQ(closedNotices.size(), 1u);
    EXPECT_NE(closedNotices.front().message.toStdString().find("Friday (edited here)"), std::string::npos);
}

// Where the sets folder itself cannot hold a new set either, ours goes to the kept folder of
// the user's data folder, named after the set, and the message gives its whole path.
TEST_F(KeptVersionsTest, WhereNoSetsFolderCanHoldItOursGoesToTheKeptFolder) {
    fs::create_directories(sets / "Group");
    const SetFile first = setOf(2);
    const FileUrl url = put(first, "Group/Friday.rvm");
    const std::unique_ptr<SetDocument> document = openedTelling(url, [this](SetDocument::Setup& made) {
        made.writeNewSet = [this](GuardedFile& file, std::string_view bytes) {
            if (file.path().parent_path().string().rfind(sets.string(), 0) == 0) Files::fail(EROFS, "writing", file.path());
            file.write(bytes);
        };
    });
    document->setTempo(130, false);
    const std::string theirs = theirsOver(url, first).encoded();
    clock.advance(1);
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_EQ(Files::readAll(url.path()), theirs);
    const fs::path kept = Folders::applicationSupport() / "Ravelmint" / "Kept Sets" / "Friday (edited here).rvm";
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(SetFile::decode(Files::readAll(kept)).bpm, 130.0);
    EXPECT_EQ(document->fileURL().path(), kept.string());
    EXPECT_TRUE(anyContains(said(*document), kept.string())) << "the whole path is not said";
    document->close();
    ASSERT_TRUE(fileSettled(*document));
}

// Another program writes the set in place in slices over seconds, while the watch looks at it
// and while a save waits for it: the window goes on meanwhile, the set is never called
// unreadable, and the whole file is what counts: taken in while nothing is pending, kept as the
// other version beside ours while something is.
TEST_F(KeptVersionsTest, ASetWrittenInPlaceInSlicesIsTakenWholeWithoutHoldingTheWindow) {
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "an edit pending, saved during the write" : "nothing pending");
        for (const auto& each : fs::directory_iterator(sets)) fs::remove_all(each.path());
        const SetFile first = setOf(2);
        const FileUrl url = put(first, "Friday.rvm");
        // A look waits for another program's write longer than this one takes, so that a look
        // on the main thread would hold it for the whole write.
        const std::unique_ptr<SetDocument> document = openedTelling(url);
        ASSERT_GT(SetDocument::Setup{}.fileTiming.patienceSeconds, 4.0);
        if (pending) document->setTempo(130, false);
        SetFile theirs = first;
        for (int i = 0; i < 3; ++i) theirs.entries.push_back(entry(audio));
        const std::string bytes = theirs.encoded();
        // Ten slices 0.4 s apart, longer than the watch's latency: it looks during the write.
        constexpr std::size_t slices = 10;
        constexpr double pause = 0.4;

        // The longest time the main thread went without turning its event loop.
        double longest = 0;
        auto last = std::chrono::steady_clock::now();
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
        });
        ticker.start();
        {
            const Fixtures::InPlaceWriter writer(url.path(), bytes, slices, pause);
            last = std::chrono::steady_clock::now();
            // The save comes a little into the write.
            AppTest::processFor(2 * pause);
            if (pending) clock.advance(1);
            const auto done = [&] {
                if (!pending) return document->current().entries == theirs.entries;
                return document->fileURL() != url && !document->isBusyWithFile();
            };
            EXPECT_TRUE(AppTest::processUntil([&] { return writer.written() && done(); }, double(slices) * pause + 20));
        }
        ticker.stop();
        // A look on the main thread holds it for the rest of the write (over 3 s).
        EXPECT_LT(longest, 1 + Fixtures::busyMachineSeconds);
        EXPECT_EQ(Files::readAll(url.path()), bytes) << "the other version is not kept whole";
        if (pending) {
            EXPECT_EQ(SetFile::decode(Files::readAll(sets / "Friday (edited here).rvm")).bpm, 130.0);
            ASSERT_EQ(document->notices().size(), 1u);
            EXPECT_EQ(document->notices().front().title.toStdString(), "A set was changed by another program");
        } else {
            EXPECT_TRUE(document->notices().empty()) << "a set being written was said to be unreadable";
        }
        document->close();
        ASSERT_TRUE(fileSettled(*document));
    }
}

// The sets folder renamed by another program while a set of it is open: the set is found
// where the folder went, and the next edit is saved there.
TEST_F(KeptVersionsTest, ASetWhoseFoldersWereRenamedIsFollowed) {
    const FileUrl url = put(setOf(2), "Friday.rvm");
    const std::unique_ptr<SetDocument> document = openedTelling(url);
    const fs::path renamed = home.path() / "Sets Renamed";
    fs::rename(sets, renamed);
    document->setTempo(130, false);
    clock.advance(1);
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_EQ(document->fileURL().path(), (renamed / "Friday.rvm").string());
    EXPECT_EQ(SetFile::decode(Files::readAll(renamed / "Friday.rvm")).bpm, 130.0);
    EXPECT_FALSE(fs::exists(sets)) << "made again";
    document->close();
    ASSERT_TRUE(fileSettled(*document));
    fs::rename(renamed, sets);
}
