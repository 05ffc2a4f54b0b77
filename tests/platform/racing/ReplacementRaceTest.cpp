// Another program acts on a file at the last moment of `Files::writeAtomically`: right before
// its final rename (or exchange) of the temporary file over the target (fixtures/FileRaces.h
// stands in for the C library's rename calls, so the other program's action runs exactly there,
// every time, as a racing program does only now and then).
#include "platform/Files.h"
#include "platform/GuardedFile.h"

#include "../helpers/TemporaryFolder.h"
#include "fixtures/FileRaces.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

Files::FileIdentity identityOf(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const Files::FileIdentity identity = Files::FileIdentity::of(fd, path);
    ::close(fd);
    return identity;
}

// Removes `path` and makes a new file there of the same length, on the same inode number where
// the file system gives a freed number to the next new file (ext4 does at once); a few tries,
// since another file made meanwhile may take the number first.
void removeAndMakeAgain(const fs::path& path, const std::string& bytes) {
    const ino_t before = identityOf(path).inode;
    for (int attempt = 0; attempt < 20; ++attempt) {
        fs::remove(path);
        writeFile(path, bytes);
        if (identityOf(path).inode == before) return;
    }
}

// Sets the time of the last change of content well in the past, as for a file read some time
// after it was written (a change in place then gets a time of its own, whatever the clock's step).
void ageContent(const fs::path& path) {
    const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// The file read is "ours"; another program's action at the last moment leaves "othr", the same
// length, which is never replaced: the write fails as a change made meanwhile.
TEST(ReplacementRace, AFileAnotherProgramPutThereAtTheLastMomentIsNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& target)> act;
        bool frozenClock = false;  // every time one whole second: no status shows the change
    };
    const auto writeInPlace = [](const fs::path& target) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "othr", 4, 0), 4);
        ::close(fd);
    };
    const Case cases[] = {
        // Saved by temporary file and rename: a new inode, renamed over the target. Only the
        // exchange of the two names in one step sees this one.
        {"renamed in", [](const fs::path& target) {
             writeFile(target.string() + ".theirs", "othr");
             fs::rename(target.string() + ".theirs", target);
         }},
        // Removed and made again: a new file, on ext4 with the inode number of the one read.
        {"removed and made again", [](const fs::path& target) { removeAndMakeAgain(target, "othr"); }},
        // Written in place, as some editors save.
        {"written in place", writeInPlace},
        // The same within one tick of a clock of whole seconds: only the bytes tell.
        {"written in place within one second", writeInPlace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FileRaces::FrozenClock> frozen;
        if (c.frozenClock) frozen.emplace();
        TemporaryFolder folder;
        const fs::path target = folder / "settings.json";
        writeFile(target, "ours");
        ageContent(target);
        const Files::FileIdentity read = identityOf(target);
        FileRaces::atLastMoment(target.string(), [&] { c.act(target); });
        try {
            Files::writeAtomically(target, "new content", read, "ours");
            ADD_FAILURE() << "replaced";
        } catch (const Files::Failure& failure) {
            EXPECT_EQ(failure.failureCase, Files::Failure::Case::io) << failure.what();
            EXPECT_EQ(failure.errorNumber, 0) << failure.what();
        }
        EXPECT_TRUE(FileRaces::lastMomentCame()) << "the last moment came";
        EXPECT_EQ(readFile(target), "othr");
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"settings.json"}) << "nothing left beside it";
    }
}

// Removed and made again between the read and the write, with the same length: on ext4 the new
// file takes the freed inode number, and it is still not taken for the file read.
TEST(ReplacementRace, ANewFileOnTheInodeOfTheOneReadIsAnotherFile) {
    TemporaryFolder folder;
    const fs::path target = folder / "settings.json";
    writeFile(target, "ours");
    const Files::FileIdentity read = identityOf(target);
    removeAndMakeAgain(target, "othr");
    EXPECT_NE(identityOf(target), read);
    EXPECT_THROW(Files::writeAtomically(target, "new content", read), Files::Failure);
    EXPECT_EQ(readFile(target), "othr");

    // The file read, renamed away and back, is still the file read.
    const Files::FileIdentity now = identityOf(target);
    fs::rename(target, folder / "away");
    fs::rename(folder / "away", target);
    EXPECT_EQ(identityOf(target), now);
    Files::writeAtomically(target, "new content", now);
    EXPECT_EQ(readFile(target), "new content");
}

// Where every time is one whole second, a change in place of the same length leaves the status
// as it was: a guarded file sees it by its bytes, and never writes over it.
TEST(ReplacementRace, AChangeInPlaceThatNoStatusShowsIsSeenByItsBytes) {
    const FileRaces::FrozenClock frozen;
    TemporaryFolder folder;
    const fs::path target = folder / "settings.json";
    GuardedFile file(target, 64);
    file.write("ours");
    const Files::FileIdentity before = identityOf(target);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "othr", 4, 0), 4);
    ::close(fd);
    EXPECT_EQ(identityOf(target), before) << "the status shows nothing";
    EXPECT_TRUE(file.changed());
    EXPECT_THROW(file.write("new"), Files::Failure);
    EXPECT_EQ(readFile(target), "othr");
    EXPECT_EQ(file.read().bytes, "othr");
    file.write("new");
    EXPECT_EQ(readFile(target), "new");
}
