// One file the user owns, read and written so that another program's version is never taken
// for this program's own, nor for nothing, nor written over.
#include "platform/GuardedFile.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t largest = 64;

// A program that saves by writing a new file and renaming it over the old one.
void renameIn(const fs::path& target, const std::string& bytes) {
    writeFile(target.string() + ".theirs", bytes);
    fs::rename(target.string() + ".theirs", target);
}

void writeInPlace(const fs::path& target, const std::string& bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    ::close(fd);
}

// Cuts `target` to nothing now and writes `bytes` into it after `seconds`, holding it open in
// between, as a program that saves in place; joined when it goes.
std::jthread slowWriter(const fs::path& target, std::string bytes, double seconds) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    return std::jthread([fd, bytes = std::move(bytes), seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    });
}

}  // namespace

TEST(GuardedFile, ReadsWhatThePathHoldsWithoutWaitingOnIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        GuardedFile::Contents::Kind kind;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, GuardedFile::Contents::Kind::missing},
        {"a file", [](const fs::path& at) { writeFile(at, "held"); }, GuardedFile::Contents::Kind::file},
        {"a file through a link",
         [](const fs::path& at) {
             writeFile(at.string() + ".named", "held");
             fs::create_symlink(at.string() + ".named", at);
         },
         GuardedFile::Contents::Kind::file},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, GuardedFile::Contents::Kind::notAFile},
        {"a named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, GuardedFile::Contents::Kind::notAFile},
        {"a file too large", [](const fs::path& at) { writeFile(at, std::string(largest + 1, 'x')); }, GuardedFile::Contents::Kind::tooLarge},
        {"a link that leads nowhere", [](const fs::path& at) { fs::create_symlink(at.string() + ".gone", at); },
         GuardedFile::Contents::Kind::missing},
        {"a link to itself", [](const fs::path& at) { fs::create_symlink(at.filename(), at); }, GuardedFile::Contents::Kind::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const fs::path at = folder / "owned.json";
        c.make(at);
        GuardedFile file(at, largest);
        const GuardedFile::Contents read = file.read();
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(file.knownBytes() != nullptr, c.kind == GuardedFile::Contents::Kind::file) << "only a file read is known";
        if (c.kind == GuardedFile::Contents::Kind::file) {
            EXPECT_EQ(read.bytes, "held");
        } else if (c.kind == GuardedFile::Contents::Kind::tooLarge) {
            EXPECT_EQ(read.size, largest + 1);
        } else if (c.kind == GuardedFile::Contents::Kind::failed) {
            EXPECT_EQ(read.error, ELOOP);
        }
    }
}

// Whatever another program did since the file was read is seen: another file, other bytes,
// another status, or nothing there; the file's own write is not.
TEST(GuardedFile, AnotherProgramsChangeIsSeenAndItsOwnWriteIsNot) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> act;
        std::optional<bool> changed;  // may hold something else, read it again (none: either)
        bool refused;                 // holds something else: never written over
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, false, false},
        // The same file with the same bytes; its change time moved (unless the clock has whole
        // seconds), so it may be read again, and is written over.
        {"renamed away and back", [](const fs::path& at) {
             fs::rename(at, at.string() + ".away");
             fs::rename(at.string() + ".away", at);
         }, std::nullopt, false},
        {"the same bytes renamed in", [](const fs::path& at) { renameIn(at, "ours"); }, true, true},
        {"other bytes renamed in", [](const fs::path& at) { renameIn(at, "othr"); }, true, true},
        {"written in place, its times put back", [](const fs::path& at) {
             struct stat before {};
             ASSERT_EQ(::stat(at.c_str(), &before), 0);
             writeInPlace(at, "othr");
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, at.c_str(), times, 0), 0);
         }, true, true},
        {"removed", [](const fs::path& at) { fs::remove(at); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const fs::path at = folder / "owned.json";
        GuardedFile file(at, largest);
        EXPECT_FALSE(file.changed()) << "nothing known, nothing there";
        file.write("ours");
        EXPECT_FALSE(file.changed()) << "its own write";
        c.act(at);
        if (c.changed) {
            EXPECT_EQ(file.changed(), *c.changed);
        }
        if (c.refused) {
            EXPECT_THROW(file.write("new"), Files::Failure) << "written over";
            EXPECT_NE(readFile(at), "new");
        } else {
            file.write("new");
            EXPECT_EQ(readFile(at), "new");
        }
    }
}

// A write replaces only the file known, and where none is known, writes only where nothing is.
TEST(GuardedFile, WritesOnlyOverTheFileKnown) {
    TemporaryFolder folder;
    const fs::path at = folder / "owned.json";
    GuardedFile file(at, largest);
    file.write("first", 0600);
    EXPECT_EQ(fs::status(at).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << "the mode asked for";

    GuardedFile late(at, largest);
    try {
        late.write("second");
        ADD_FAILURE() << "a file made meanwhile was replaced";
    } catch (const Files::Failure& failure) {
        EXPECT_EQ(failure.failureCase, Files::Failure::Case::io);
        EXPECT_EQ(failure.errorNumber, 0);
    }
    EXPECT_EQ(readFile(at), "first");
    EXPECT_EQ(late.read().bytes, "first");
    late.write("second");
    EXPECT_EQ(readFile(at), "second");
    EXPECT_TRUE(file.changed());
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"owned.json"});
}

// A file the user made read-only keeps what it holds, for root too, who could replace it.
TEST(GuardedFile, AFileMadeReadOnlyKeepsWhatItHolds) {
    TemporaryFolder folder;
    const fs::path at = folder / "owned.json";
    writeFile(at, "kept");
    fs::permissions(at, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, fs::perm_options::replace);
    GuardedFile file(at, largest);
    ASSERT_EQ(file.read().bytes, "kept");
    try {
        file.write("new");
        ADD_FAILURE() << "written";
    } catch (const Files::Failure& failure) {
        EXPECT_EQ(failure.errorNumber, EACCES);
    }
    EXPECT_EQ(readFile(at), "kept");
}

// A file caught empty, or half-written where a whole one was known, is looked at again until
// the other program has filled it; one that stays as it is counts as it is.
TEST(GuardedFile, AFileCaughtHalfWrittenIsReadOnceWhole) {
    const auto whole = [](std::string_view bytes) { return !bytes.empty() && bytes.back() == '}'; };
    for (const double seconds : {0.05, 0.4}) {
        SCOPED_TRACE(seconds);
        TemporaryFolder folder;
        const fs::path at = folder / "owned.json";
        writeFile(at, "");
        {
            GuardedFile file(at, largest);
            std::jthread writer = slowWriter(at, "{theirs}", seconds);
            EXPECT_EQ(file.read(whole).bytes, "{theirs}") << "empty at the first read";
        }
        GuardedFile file(at, largest);
        file.read(whole);
        {
            std::jthread writer = slowWriter(at, "{other}", seconds);
            writeInPlace(at, "{ot");  // half of it already there
            EXPECT_EQ(file.read(whole).bytes, "{other}") << "half-written at a later read";
        }
    }
    // Empty for good, or damaged for good: taken as it is once it stays so.
    TemporaryFolder folder;
    const fs::path at = folder / "owned.json";
    writeFile(at, "");
    GuardedFile file(at, largest);
    EXPECT_EQ(file.read(whole).bytes, "");
    file.write("{ours}");
    writeInPlace(at, "{ou");
    fs::resize_file(at, 3);
    EXPECT_EQ(file.read(whole).bytes, "{ou");
}

// A file renamed or moved by another program is found where it went by its identity; a copy,
// or a new file of the same name, is not it.
TEST(GuardedFile, TheFileKnownIsFoundWhereItWasMoved) {
    TemporaryFolder folder;
    const fs::path at = folder / "set.rvm";
    fs::create_directories(folder / "Group" / "Inner");
    fs::create_directories(folder / ".hidden");
    GuardedFile file(at, largest);
    file.write("ours");
    EXPECT_EQ(file.find({folder.path()}), at);

    fs::copy_file(at, folder / "copy.rvm");
    fs::rename(at, folder / ".hidden" / "set.rvm");
    EXPECT_EQ(file.find({folder.path()}), std::nullopt) << "not in hidden folders, and a copy is another file";
    fs::rename(folder / ".hidden" / "set.rvm", folder / "Group" / "Inner" / "moved.rvm");
    EXPECT_EQ(file.find({folder.path()}), folder / "Group" / "Inner" / "moved.rvm");
    file.moved(folder / "Group" / "Inner" / "moved.rvm");
    file.write("again");
    EXPECT_EQ(readFile(folder / "Group" / "Inner" / "moved.rvm"), "again");

    fs::remove(folder / "Group" / "Inner" / "moved.rvm");
    writeFile(folder / "Group" / "Inner" / "moved.rvm", "again");
    EXPECT_EQ(file.find({folder.path()}), std::nullopt) << "a new file of the same name and bytes";
}
