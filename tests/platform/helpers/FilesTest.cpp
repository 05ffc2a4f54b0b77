/*
 * Exercises file operations against real temporary folders: whole-file replacement, exclusive
 * creation, renaming without replacing, reading, moving to the trash and sweeping up leftover
 * temporary files. Most tests set up a folder, run one operation and then compare contents, modes
 * and the full list of names, so a stray temporary file shows up as an extra name. Expected errors
 * pass through failureOf(), which turns a thrown Failure into its case. Interrupted writers are
 * played by forked children under a file-size limit, live ones by a lock held on the temporary
 * file.
 */
#include "platform/Files.h"
#include "platform/Text.h"

#include "TemporaryFolder.h"
#include "fixtures/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace fs = std::filesystem;
using Files::Failure;

namespace {

// Uses lstat(), so for a link this is the mode of the link itself. The mask keeps the permission
// bits along with set-user-ID, set-group-ID and sticky. If the call fails, the expectation records
// it and the zeroed struct yields 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The mask can be read through umask() only by setting it, so it is 0 for the whole process until
// the second call puts it back. A file that another thread created in between would get its mode
// unmasked.
mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Runs the operation and returns the case of the Failure it throws; an exception of another type
// passes through to the test framework. When nothing is thrown the test is already marked failed,
// so the io returned then cannot make a comparison with io pass unnoticed.
template <typename Operation>
Failure::Case failureOf(Operation operation) {
    try {
        operation();
    } catch (const Failure& failure) {
        return failure.failureCase;
    }
    ADD_FAILURE() << "no failure";
    return Failure::Case::io;
}

}  // namespace

TEST(Files, AtomicWriteCreatesAndReplaces) {
    TemporaryFolder folder;
    const fs::path target = folder / "Mix.rvm";
    Files::writeAtomically(target, "first");
    EXPECT_EQ(readFile(target), "first");
    // A new file gets 0644 less the umask: 0644 under 022, 0600 under 077.
    EXPECT_EQ(modeOf(target), 0644 & ~currentUmask());

    Files::writeAtomically(target, std::string(100000, 'x'));
    EXPECT_EQ(readFile(target), std::string(100000, 'x'));
    // Empty content is a valid replacement: it truncates the target rather than leaving the 100000
    // bytes in place.
    Files::writeAtomically(target, "");
    EXPECT_EQ(readFile(target), "");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Mix.rvm"});
}

TEST(Files, AtomicWriteKeepsTheMode) {
    TemporaryFolder folder;
    // With the common umask 022 a new file would be 0644, which is none of these, so a mode that
    // was not carried over shows. to_string() writes decimal, so 0600 becomes "file-384".
    for (mode_t mode : {0600, 0755, 0640}) {
        const fs::path target = folder / ("file-" + std::to_string(mode));
        writeFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        Files::writeAtomically(target, "new");
        EXPECT_EQ(readFile(target), "new");
        EXPECT_EQ(modeOf(target), mode);
    }
}

TEST(Files, AtomicWriteThroughALinkKeepsTheLink) {
    TemporaryFolder folder;
    fs::create_directory(folder / "real");
    writeFile(folder / "real" / "track.mp3", "old");
    // The link's text is relative and resolves against the folder the link is in. The listing of
    // "real" at the end shows that no temporary file stays beside the real file either.
    fs::create_symlink("real/track.mp3", folder / "link.mp3");
    Files::writeAtomically(folder / "link.mp3", "new");
    EXPECT_TRUE(fs::is_symlink(folder / "link.mp3"));
    EXPECT_EQ(readFile(folder / "real" / "track.mp3"), "new");
    EXPECT_EQ(namesIn(folder / "real"), std::vector<std::string>{"track.mp3"});
}

// A caller that read a file hands in its identity; a file swapped or grown in between is
// left alone.
TEST(Files, AtomicWriteRefusesATargetThatChangedSinceItWasRead) {
    TemporaryFolder folder;
    const fs::path target = folder / "track.wav";
    // Takes the identity from an open descriptor together with the path, and closes the descriptor
    // before the case changes the file.
    const auto identityOf = [](const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const Files::FileIdentity identity = Files::FileIdentity::of(fd, path);
        ::close(fd);
        return identity;
    };
    // `left` is the content expected at the end, and it also selects the branch below: "new" means
    // the write must go through, anything else that it must be refused.
    struct Case {
        const char* name;
        void (*change)(const fs::path&);
        std::string left;
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&) {}, "new"},
        {"grown", [](const fs::path& path) { writeFile(path, "read plus more"); }, "read plus more"},
        {"swapped", [](const fs::path& path) {
             // "othr" is as long as "read", so the size cannot give the swap away; the rename puts
             // a different inode at the path.
             writeFile(path.string() + ".other", "othr");
             fs::rename(path.string() + ".other", path);
         }, "othr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, "read");
        const Files::FileIdentity read = identityOf(target);
        c.change(target);
        if (c.left == "new") {
            Files::writeAtomically(target, "new", read);
        } else {
            // The refusal is reported as io, and the check of the names below shows that it leaves
            // no temporary file.
            EXPECT_EQ(failureOf([&] { Files::writeAtomically(target, "new", read); }), Failure::Case::io);
        }
        EXPECT_EQ(readFile(target), c.left);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"track.wav"});
    }
}

// A caller that found no file creates one, and leaves alone one that appeared meanwhile.
TEST(Files, AtomicWriteThatExpectsNoFileNeverReplacesOne) {
    TemporaryFolder folder;
    const fs::path target = folder / "settings.json";
    Files::writeAtomically(target, "made", Files::FileIdentity::absent());
    EXPECT_EQ(readFile(target), "made");
    // The file made by the first call is now in the way. This is reported as io, unlike
    // createExclusive() and renameNoReplace(), which report an occupied name as exists.
    EXPECT_EQ(failureOf([&] { Files::writeAtomically(target, "new", Files::FileIdentity::absent()); }), Failure::Case::io);
    EXPECT_EQ(readFile(target), "made");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"settings.json"});
}

TEST(Files, FailedAtomicWriteLeavesNothingBehind) {
    TemporaryFolder folder;
    // The rename over a folder that is not empty fails after the bytes were written.
    const fs::path target = folder / "busy";
    fs::create_directory(target);
    writeFile(target / "inside", "kept");
    // The exact case is left open; what matters is that a target that is present but cannot be
    // replaced is not mistaken for a missing one. A missing parent folder, further down, does give
    // notFound.
    EXPECT_NE(failureOf([&] { Files::writeAtomically(target, "bytes"); }), Failure::Case::notFound);
    EXPECT_EQ(readFile(target / "inside"), "kept");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"busy"});

    EXPECT_EQ(failureOf([&] { Files::writeAtomically(folder / "missing" / "file", "bytes"); }), Failure::Case::notFound);
}

// A process that dies while writing (here: killed for exceeding its file-size limit) leaves
// the old file whole; when the write fails instead, the temporary file is removed.
TEST(Files, InterruptedAtomicWriteLeavesTheOldFileWhole) {
    TemporaryFolder folder;
    const fs::path target = folder / "Mix.rvm";
    const std::string old(10000, 'o');
    writeFile(target, old);
    // 1 MiB, sixteen times the 65536 bytes the child may write, so the limit is hit part-way
    // through the content.
    const std::string replacement(1 << 20, 'n');

    // Two rounds: by default SIGXFSZ kills the child in the middle of the write; with the signal
    // ignored, the write fails with an error and the child lives to clean up.
    for (bool ignoreSignal : {false, true}) {
        const pid_t child = Fixtures::forkChild([&] {
            if (ignoreSignal) std::signal(SIGXFSZ, SIG_IGN);
            // Set inside the child, so the test process keeps its own limit and can go on writing
            // files.
            const rlimit limit{65536, 65536};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                Files::writeAtomically(target, replacement);
            } catch (const Failure&) {
                // Exit status 3 means the write failed and only the target is left, 4 that
                // something else is still in the folder; 0 would mean that the write went through
                // despite the limit.
                return namesIn(folder.path()) == std::vector<std::string>{"Mix.rvm"} ? 3 : 4;
            }
            return 0;
        });
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (ignoreSignal) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);  // failed, and cleaned up its temporary file
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        }
        EXPECT_EQ(readFile(target), old);
        // A killed writer leaves its hidden temporary file; nothing else changed.
        for (const std::string& name : namesIn(folder.path())) {
            if (name != "Mix.rvm") {
                EXPECT_EQ(name.rfind(".Mix.rvm.", 0), 0u) << name;
                // Has to go before the second round, whose child expects to find nothing but
                // "Mix.rvm" and would otherwise end with status 4.
                fs::remove(folder / name);
            }
        }
    }
}

// Content written by path (an encoder) under a temporary name: the target changes only on
// commit, which keeps the replaced file's mode and follows a link; without a commit only
// the temporary file goes away.
TEST(Files, ReplacementTakesTheTargetsPlaceOnlyOnCommit) {
    TemporaryFolder folder;
    const fs::path target = folder / "Mix.wav";
    writeFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        Files::Replacement replacement(target);
        // Being in the target's own folder keeps the temporary file on the same file system, which
        // a rename into place requires.
        EXPECT_EQ(replacement.path().parent_path(), folder.path());
        EXPECT_EQ(replacement.path().filename().string().front(), '.');
        EXPECT_EQ(replacement.path().extension(), ".wav");
        writeFile(replacement.path(), "new");
        EXPECT_EQ(readFile(target), "old");
        replacement.commit();
    }
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), 0640);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Mix.wav"});

    {
        // Leaves the block without a commit, so the destructor has to remove the partial file.
        Files::Replacement abandoned(target);
        writeFile(abandoned.path(), "partial");
    }
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Mix.wav"});

    {
        // Nothing is written before the commit, yet the target appears, with the mode of a new
        // file since there was none to take over.
        Files::Replacement fresh(folder / "New.m4a");
        fresh.commit();
    }
    EXPECT_EQ(modeOf(folder / "New.m4a"), 0644 & ~currentUmask());

    fs::create_symlink("Mix.wav", folder / "link.wav");
    {
        Files::Replacement linked(folder / "link.wav");
        writeFile(linked.path(), "through the link");
        linked.commit();
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link.wav"));
    EXPECT_EQ(readFile(target), "through the link");

    // Here the constructor itself throws, before there is any path to write to.
    EXPECT_EQ(failureOf([&] { Files::Replacement missing(folder / "missing" / "Mix.wav"); }), Failure::Case::notFound);
    fs::create_directory(folder / "busy");
    writeFile(folder / "busy" / "inside", "kept");
    // Construction and commit are both inside the operation, so the check holds whichever of them
    // refuses the folder.
    EXPECT_NE(failureOf([&] {
                  Files::Replacement busy(folder / "busy");
                  busy.commit();
              }),
              Failure::Case::notFound);
    // The names are in byte order, capitals before small letters. The inner parentheses keep the
    // macro from splitting the braced list at its commas.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"Mix.wav", "New.m4a", "busy", "link.wav"}));
}

TEST(Files, RenameNeverReplaces) {
    TemporaryFolder folder;
    writeFile(folder / "a", "A");
    writeFile(folder / "b", "B");
    // Written out instead of using failureOf() because the error number is checked as well as the
    // case.
    try {
        Files::renameNoReplace(folder / "a", folder / "b");
        ADD_FAILURE() << "renamed over an existing file";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.failureCase, Failure::Case::exists);
        EXPECT_EQ(failure.errorNumber, EEXIST);
    }
    EXPECT_EQ(readFile(folder / "a"), "A");
    EXPECT_EQ(readFile(folder / "b"), "B");

    Files::renameNoReplace(folder / "a", folder / "c");
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_EQ(readFile(folder / "c"), "A");

    fs::create_directory(folder / "group");
    writeFile(folder / "group" / "set", "S");
    fs::create_directory(folder / "other");
    // "other" is empty, and a plain rename() would replace an empty folder with another folder, so
    // this refusal shows that folders are covered too.
    EXPECT_EQ(failureOf([&] { Files::renameNoReplace(folder / "group", folder / "other"); }), Failure::Case::exists);
    Files::renameNoReplace(folder / "group", folder / "moved");
    EXPECT_EQ(readFile(folder / "moved" / "set"), "S");

    EXPECT_EQ(failureOf([&] { Files::renameNoReplace(folder / "absent", folder / "d"); }), Failure::Case::notFound);
}

TEST(Files, ExclusiveCreation) {
    TemporaryFolder folder;
    const fs::path target = folder / "New Set.rvm";
    Files::createExclusive(target, "{}");
    EXPECT_EQ(readFile(target), "{}");
    EXPECT_EQ(modeOf(target), 0644 & ~currentUmask());

    EXPECT_EQ(failureOf([&] { Files::createExclusive(target, "other"); }), Failure::Case::exists);
    EXPECT_EQ(readFile(target), "{}");
    fs::create_directory(folder / "group");
    // A folder occupies the name just as a file does, and the result is exists rather than io.
    EXPECT_EQ(failureOf([&] { Files::createExclusive(folder / "group", "x"); }), Failure::Case::exists);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"New Set.rvm", "group"}));
}

TEST(Files, ReadAll) {
    TemporaryFolder folder;
    // The explicit length 9 keeps the NUL and the "tail" after it; without it the string would end
    // at "head". The whole content is 200009 bytes.
    const std::string bytes = std::string("head\0tail", 9) + std::string(200000, 'z');
    writeFile(folder / "data", bytes);
    EXPECT_EQ(Files::readAll(folder / "data"), bytes);
    writeFile(folder / "empty", "");
    EXPECT_EQ(Files::readAll(folder / "empty"), "");
    try {
        Files::readAll(folder / "absent");
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.failureCase, Failure::Case::notFound);
        EXPECT_EQ(failure.errorNumber, ENOENT);
        EXPECT_NE(std::string(failure.what()).find("absent"), std::string::npos);
    }
    // A folder is there but has no bytes to read, hence io and not notFound.
    EXPECT_EQ(failureOf([&] { Files::readAll(folder.path()); }), Failure::Case::io);
}

// Points HOME and XDG_DATA_HOME into the temporary folder, so that items on the same file system
// land in a trash of the test's own and not in the user's. SetUp() creates "data" but not "Trash"
// within it: the first move has to make that, which is why a test can check its mode.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(folder / "home");
        fs::create_directory(folder / "data");
        fs::create_directory(folder / "sets");
        environment.set("HOME", (folder / "home").string());
        environment.set("XDG_DATA_HOME", (folder / "data").string());
    }
    fs::path trash() const { return folder / "data" / "Trash"; }

    TemporaryFolder folder;
    EnvironmentOverride environment;
};

TEST_F(TrashTest, MovesItemsAndWritesTheirInformation) {
    const fs::path set = folder / "sets" / "My Mix #1.rvm";
    writeFile(set, "set");
    const fs::path trashed = Files::moveToTrash(set);
    EXPECT_EQ(trashed, trash() / "files" / "My Mix #1.rvm");
    EXPECT_FALSE(fs::exists(set));
    EXPECT_EQ(readFile(trashed), "set");

    const std::string info = readFile(trash() / "info" / "My Mix #1.rvm.trashinfo");
    // Space becomes %20 and # becomes %23, while the slashes stay. The folder part is put in as it
    // is, so this relies on the temporary path having no character that needs escaping.
    const std::string expectedPath = (folder / "sets").string() + "/My%20Mix%20%231.rvm";
    const std::string head = "[Trash Info]\nPath=" + expectedPath + "\nDeletionDate=";
    ASSERT_EQ(info.substr(0, head.size()), head) << info;
    const std::string date = info.substr(head.size());
    // 19 characters of date and time and the newline. The assertion stops the test here if the
    // text is shorter, before the loop indexes into it.
    ASSERT_EQ(date.size(), 20u) << info;  // local time, 2024-05-01T21:07:45
    for (std::size_t i = 0; i < 19; ++i) {
        // A pattern by position: dashes at 4 and 7, T at 10, colons at 13 and 16, and # standing
        // for a digit elsewhere.
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : '#';
        if (expected == '#') {
            EXPECT_TRUE(Text::isAsciiDigit(date[i])) << date;
        } else {
            EXPECT_EQ(date[i], expected) << date;
        }
    }
    EXPECT_EQ(date.back(), '\n');
    EXPECT_EQ(modeOf(trash()), 0700u);
}

TEST_F(TrashTest, ClashingNamesGetNumbers) {
    for (int round = 0; round < 3; ++round) {
        writeFile(folder / "sets" / "Mix.rvm", std::to_string(round));
        fs::create_directory(folder / "sets" / "Group");
        Files::moveToTrash(folder / "sets" / "Mix.rvm");
        // The trailing slash makes the path's filename() empty, yet the item must still be filed
        // as "Group".
        Files::moveToTrash(folder / "sets" / "Group/");
    }
    // The number goes before the extension and starts at 2. "Mix 2.rvm" sorts ahead of "Mix.rvm"
    // because a space comes before a dot.
    EXPECT_EQ(namesIn(trash() / "files"), (std::vector<std::string>{"Group", "Group 2", "Group 3", "Mix 2.rvm", "Mix 3.rvm", "Mix.rvm"}));
    // The third round wrote "2", so the contents match the order in which the items were trashed.
    EXPECT_EQ(readFile(trash() / "files" / "Mix 3.rvm"), "2");
    EXPECT_EQ(namesIn(trash() / "info").size(), 6u);
    EXPECT_TRUE(fs::exists(trash() / "info" / "Group 2.trashinfo"));

    // A stray file in files/ without its information entry is not overwritten.
    writeFile(trash() / "files" / "Stray.txt", "stray");
    writeFile(folder / "sets" / "Stray.txt", "mine");
    // "Stray.txt" is free in info/ but taken in files/, so a name has to be free in both. The last
    // check shows that no information entry stays behind for the name that was given up.
    EXPECT_EQ(Files::moveToTrash(folder / "sets" / "Stray.txt"), trash() / "files" / "Stray 2.txt");
    EXPECT_EQ(readFile(trash() / "files" / "Stray.txt"), "stray");
    EXPECT_FALSE(fs::exists(trash() / "info" / "Stray.txt.trashinfo"));
}

TEST_F(TrashTest, MissingItemFails) {
    EXPECT_EQ(failureOf([&] { Files::moveToTrash(folder / "sets" / "absent.rvm"); }), Failure::Case::notFound);
    // Either the information folder was not created or it is empty; an entry for an item that was
    // not moved would be wrong in both cases.
    EXPECT_TRUE(!fs::exists(trash() / "info") || namesIn(trash() / "info").empty());
}

// An item on another file system goes to the trash at the top of that file system.
TEST_F(TrashTest, ItemOnAnotherFileSystem) {
    const fs::path shm = "/dev/shm";
    struct stat shmInfo {}, tmpInfo {};
    // Differing device numbers show that /dev/shm is a separate file system; without that, the
    // item would go to the trash under XDG_DATA_HOME.
    if (::stat(shm.c_str(), &shmInfo) != 0 || ::stat(folder.path().c_str(), &tmpInfo) != 0 ||
        shmInfo.st_dev == tmpInfo.st_dev || ::access(shm.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    TemporaryFolder unused;  // a unique name for the item
    const std::string name = "ravelmint-trash-" + unused.path().filename().string();
    const fs::path item = shm / name;
    const fs::path ownTrash = shm / (".Trash-" + std::to_string(::geteuid()));
    // Remembered so that the clean-up removes the trash folder only if this test brought it into
    // being.
    const bool trashExisted = fs::exists(ownTrash);
    writeFile(item, "x");
    fs::path trashed;
    try {
        trashed = Files::moveToTrash(item);
    } catch (const Failure& failure) {
        // The item lies outside the temporary folder, so it has to be removed by hand before
        // skipping.
        fs::remove(item);
        GTEST_SKIP() << "the other file system has no usable trash: " << failure.what();
    }
    // The trashed item is at root/files/name, so the root is two levels up.
    const fs::path root = trashed.parent_path().parent_path();
    const fs::path info = root / "info" / (name + ".trashinfo");
    EXPECT_EQ(readFile(trashed), "x");
    EXPECT_NE(readFile(info).find("\nPath=" + name + "\n"), std::string::npos) << readFile(info);  // relative to the top
    // Two layouts are accepted: a folder of the user's own at the top, or a subfolder of a shared
    // ".Trash".
    EXPECT_TRUE(root == ownTrash || root.parent_path() == shm / ".Trash") << root;
    fs::remove(trashed);
    fs::remove(info);
    if (!trashExisted) fs::remove_all(ownTrash);
}

// The status a write returns is the written file's, whatever is at the path afterwards.
TEST(Files, AtomicWriteReturnsTheStatusOfTheFileItWrote) {
    TemporaryFolder folder;
    const fs::path target = folder / "settings.json";
    const struct stat written = Files::writeAtomically(target, "{\"a\":1}").info;
    struct stat now {};
    ASSERT_EQ(::stat(target.c_str(), &now), 0);
    EXPECT_EQ(written.st_ino, now.st_ino);
    // {"a":1} is seven bytes.
    EXPECT_EQ(written.st_size, 7);
    // A rename commonly updates the inode's change time, so a status taken before it would not
    // match the file now at the path.
    EXPECT_EQ(written.st_ctim.tv_nsec, now.st_ctim.tv_nsec) << "taken after the rename";
    // Another program's file renamed over it at once.
    writeFile(folder / "theirs", "{}");
    fs::rename(folder / "theirs", target);
    ASSERT_EQ(::stat(target.c_str(), &now), 0);
    // "theirs" was created while the written file still existed, so the two cannot share an inode
    // number.
    EXPECT_NE(written.st_ino, now.st_ino);
}

// A writer killed half-way leaves its temporary file, which is removed afterwards; a live
// writer's (held locked) and other names are not.
TEST(Files, AbandonedTemporaryFilesAreRemovedAndNoOthers) {
    TemporaryFolder folder;
    const fs::path target = folder / "Mix.rvm";
    writeFile(target, "old");
    const pid_t child = Fixtures::forkChild([&] {
        // 4096 bytes against the 65536 to be written; SIGXFSZ kills the child, so its own clean-up
        // does not run.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Files::writeAtomically(target, std::string(1 << 16, 'n'));
    });
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> left = namesIn(folder.path());
    ASSERT_EQ(left.size(), 2u) << "the killed writer's file is there";
    // Near misses that must stay: an extension that is not the target's, four digits in place of
    // twelve, capital hex digits, and the temporary file of another target.
    const std::vector<std::string> others{".Mix.rvm.tmp-0123456789ab.wav", ".Mix.rvm.tmp-0123", ".Mix.rvm.tmp-0123456789AB",
                                          ".Other.rvm.tmp-0123456789ab"};
    for (const std::string& name : others) writeFile(folder / name, "x");
    const fs::path live = folder / ".Mix.rvm.tmp-ba9876543210";
    writeFile(live, "x");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock() locks belong to the open file, so a second open() of this path conflicts with this
    // one even within the same process, and the sweep sees the file as held.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // A replacement's file of the target (its extension at the end) that nobody holds.
    writeFile(folder / ".Mix.rvm.tmp-00000000000a.rvm", "x");

    // The result counts the files kept because they are held, not those removed: of three
    // candidates the killed writer's and the unheld replacement's go, and the locked one makes the
    // 1.
    EXPECT_EQ(Files::removeAbandonedTemporaries(target), 1u) << "one is held";
    std::vector<std::string> expected = others;
    expected.push_back("Mix.rvm");
    expected.push_back(live.filename().string());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> now = namesIn(folder.path());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, expected);
    EXPECT_EQ(readFile(target), "old");
    ::close(held);
    // Closing the descriptor released the lock, so the file is removed now and none is left to
    // count as held.
    EXPECT_EQ(Files::removeAbandonedTemporaries(target), 0u);
    EXPECT_FALSE(fs::exists(live)) << "once nobody holds it";
}

// A replacement's temporary file is held while the object lives, so a sweep keeps it; at the
// process's end the unfinished ones are removed, and their commits fail.
TEST(Files, ALiveReplacementIsHeldAndAnUnfinishedOneIsRemovedAtTheEnd) {
    TemporaryFolder folder;
    const fs::path target = folder / "Mix.wav";
    Files::Replacement live(target);
    writeFile(live.path(), "rendering");
    // The lock here is the Replacement's own; the 1 is its file, found and kept.
    EXPECT_EQ(Files::removeAbandonedTemporaries(target), 1u);
    EXPECT_TRUE(fs::exists(live.path()));

    Files::Replacement::removeUnfinished();
    EXPECT_FALSE(fs::exists(live.path()));
    // The object outlives its file, so the commit finds nothing to move into place and must not
    // create the target.
    EXPECT_EQ(failureOf([&] { live.commit(); }), Failure::Case::notFound);
    EXPECT_FALSE(fs::exists(target));
}

// The sweep of a folder tree: the temporary files of targets with the suffix, whatever their
// name, in the folder and its groups; not those of other targets, not other programs' files of
// a similar name, not one a live writer holds, not what lies in hidden folders.
TEST(Files, AFolderSweepRemovesOnlyAbandonedTemporariesOfItsKind) {
    TemporaryFolder folder;
    fs::create_directories(folder / "Group" / "Inner");
    fs::create_directories(folder / ".hidden");
    struct Case {
        fs::path name;
        bool removed;
    };
    // A match needs a leading dot, a target name ending in the suffix, ".tmp-" and exactly twelve
    // lower-case hex digits, with nothing after them but the suffix itself.
    // ".a.tmp-b.rvm.tmp-abcdefabcdef" has ".tmp-" within the target's name too, so the first
    // occurrence does not decide. The rejected names include ones with eleven and thirteen digits.
    const Case cases[] = {
        {".Friday.rvm.tmp-0123456789ab", true},
        {".Friday.rvm.tmp-0123456789ab.rvm", true},
        {"Group/.Saturday Peak.rvm.tmp-00ff00ff00ff", true},
        {"Group/Inner/.a.tmp-b.rvm.tmp-abcdefabcdef", true},
        {".Friday.rvm.tmp-0123456789AB", false},
        {".Friday.rvm.tmp-0123456789a", false},
        {".Friday.rvm.tmp-0123456789ab.wav", false},
        {".Friday.rvm.tmp-0123456789abc", false},
        {".Mix.wav.tmp-0123456789ab.wav", false},
        {"Friday.rvm.tmp-0123456789ab", false},
        {".Friday.rvm.swp", false},
        {".hidden/.Friday.rvm.tmp-0123456789ab", false},
        {"Friday.rvm", false},
    };
    for (const Case& c : cases) writeFile(folder / c.name, "x");
    // Its name would match like the first case; the lock taken below is what must save it.
    const fs::path live = folder / ".Sunday.rvm.tmp-111111111111";
    writeFile(live, "x");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    Files::removeAbandonedTemporariesIn(folder.path(), ".rvm");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(live));
    ::close(held);
}
