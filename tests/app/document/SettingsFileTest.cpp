// The settings file behind the user defaults: what cannot be read is kept as it is and never
// written over, what is there is never waited on, a write that fails is said once, and the
// changes of another program meanwhile are kept.
#include "app/document/SettingsFile.h"
#include "app/document/SettingsJson.h"
#include "app/document/UserDefaults.h"
#include "fixtures/TempDir.h"
#include "fixtures/InPlaceWriter.h"
#include "fixtures/TempHome.h"
#include "fixtures/Unprivileged.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QString id = QStringLiteral("app.test.Settings");

fs::path settingsPath() { return UserDefaults::fileName(id).toStdString(); }

// What the files kept beside `file` are ("<name>.unreadable-<when>.json").
std::vector<fs::path> keptBeside(const fs::path& file) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.stem().string() + ".unreadable-")) kept.push_back(entry.path());
    return kept;
}

// The settings file at `path` opened as the first user opens it, on a thread of its own: an
// open that waits on a named pipe is released after ten seconds (a writer comes and goes) and
// fails the case, rather than holding the suite.
std::shared_ptr<SettingsFile> openWithin(const fs::path& path) {
    auto opening = std::async(std::launch::async, [&] { return SettingsFile::open(QString::fromStdString(path.string())); });
    if (opening.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "opening the settings file waited on what is there";
        ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    }
    return opening.get();
}

QVariantMap valuesIn(const fs::path& path) { return SettingsFile::read(QString::fromStdString(path.string())).values; }

// Another program at work in the folder of the settings file: on a thread of its own it
// answers each event of `mask` there with `answer(mask, name)`, until it is destroyed.
class OtherProgram {
public:
    using Answer = std::function<void(std::uint32_t mask, const std::string& name)>;
    OtherProgram(const fs::path& folder, std::uint32_t mask, Answer answer) : watch_(::inotify_init1(IN_CLOEXEC)) {
        if (watch_ < 0 || ::inotify_add_watch(watch_, folder.c_str(), mask) < 0) ADD_FAILURE() << "cannot watch " << folder;
        thread_ = std::jthread([this, answer = std::move(answer)](const std::stop_token& stop) {
            alignas(inotify_event) char buffer[4096];
            while (!stop.stop_requested()) {
                pollfd ready{watch_, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0) continue;
                const ssize_t length = ::read(watch_, buffer, sizeof buffer);
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                    answer(event->mask, event->len > 0 ? event->name : "");
                }
            }
        });
    }
    ~OtherProgram() {
        thread_.request_stop();
        thread_.join();
        ::close(watch_);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Writes `bytes` to a file of its own and renames it to `file`.
    static void putInPlace(const fs::path& file, std::string_view bytes) {
        const fs::path made = file.parent_path() / "other-program.tmp";
        {
            std::ofstream out(made, std::ios::binary);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        fs::rename(made, file);
    }

private:
    int watch_;
    std::jthread thread_;
};

}  // namespace

TEST(SettingsFile, AnUnreadableFileIsKeptAsItIsSaidAndNeverWrittenOver) {
    const Fixtures::TempHome home;
    const fs::path file = settingsPath();
    const auto write = [&](std::string bytes) { return [&file, bytes] { Files::writeAtomically(file, bytes); }; };
    std::string tooLarge = "{\"a\": \"" + std::string(std::size_t(SettingsFile::maxBytes), 'x') + "\"}";
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* reason;
    };
    const Case cases[] = {
        // The column is that of the character where reading stopped: the "b" a comma should
        // come before, the quote of a text that never ends.
        {"comma missing", write("{\n    \"a\": 1\n    \"b\": 2\n}\n"),
         "line 3, column 5: syntax error while parsing object - unexpected string literal; expected '}'"},
        {"truncated", write("{\n    \"a\": \"tex"), "line 2, column 10: syntax error while parsing value - invalid string: missing closing quote"},
        {"binary", write(std::string("\0\377\376{", 4)), "line 1, column 1: a NUL byte, which JSON text never holds"},
        {"a NUL after the object", write(std::string("{\"a\": 1}\0{\"b\": 2}", 17)), "line 1, column 9: a NUL byte, which JSON text never holds"},
        {"a second object", write("{\"a\": 1}\n{\"b\": 2}\n"), "line 2, column 1: syntax error while parsing value - unexpected '{'; expected end of input"},
        // A literal spelt wrong is placed where it begins, not at its member's key.
        {"true spelt wrong", write("{\"a\": tru}"), "line 1, column 7: syntax error while parsing value - invalid literal"},
        {"null spelt wrong", write("{\n  \"a\": 1,\n  \"bc\":  nul,\n  \"d\": 2\n}"),
         "line 3, column 10: syntax error while parsing value - invalid literal"},
        {"not UTF-8", write("{\"a\": \"caf\xE9\"}"), "line 1, column 7: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {"a second brace on one line", write("{\"a\": 1}}"), "line 1, column 9: syntax error while parsing value - unexpected '}'; expected end of input"},
        {"nested too deep", write("{\"a\": " + std::string(2000, '[') + std::string(2000, ']') + "}"), "it is nested deeper than 512 levels"},
        {"empty", write(""), "it is empty"},
        {"blank", write(" \n\t\n"), "it is empty"},
        {"no object", write("[1, 2]"), "it holds another JSON value than an object"},
        {"too large", write(tooLarge), "it is 4.2 MB long, more than the 4 MiB a settings file may hold"},
        {"a folder", [&] { fs::create_directory(file); }, "it is a folder, not a file"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "it is a named pipe, not a file"},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", file); }, "it is a device, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        c.damage();
        const fs::file_status damaged = fs::symlink_status(file);
        const std::string bytes = fs::is_regular_file(damaged) ? Files::readAll(file) : std::string();

        testing::internal::CaptureStderr();
        {
            const std::shared_ptr<SettingsFile> opened = openWithin(file);
            UserDefaults defaults(id);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(opened->values().isEmpty()) << "the values start empty";
            const std::vector<UserDefaults::Problem> problems = defaults.problems();
            ASSERT_EQ(problems.size(), 1u);
            const UserDefaults::Problem& problem = problems.front();
            EXPECT_EQ(problem.kind, UserDefaults::Problem::Kind::unreadable);
            EXPECT_EQ(problem.reason.said(true).toStdString(), c.reason);
            EXPECT_EQ(problem.title(true), QStringLiteral("Your settings could not be read"));
            const QString message = problem.message(true);
            EXPECT_TRUE(message.contains(QString::fromStdString(file.string()))) << message.toStdString();
            EXPECT_TRUE(message.contains(problem.kept)) << message.toStdString();
            EXPECT_EQ(said, "Ravelmint: " + message.toStdString() + "\n") << "one line on standard error";

            // Kept beside it as it was: the same bytes, the same kind of thing.
            const fs::path kept = problem.kept.toStdString();
            EXPECT_EQ(keptBeside(file), std::vector<fs::path>{kept});
            EXPECT_EQ(fs::symlink_status(kept).type(), damaged.type());
            if (fs::is_regular_file(damaged)) {
                EXPECT_EQ(Files::readAll(kept), bytes);
            }
            if (fs::is_symlink(damaged)) {
                EXPECT_EQ(fs::read_symlink(kept), "/dev/zero");
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(file)));

            defaults.set(QStringLiteral("b"), true);
            defaults.flush();
            EXPECT_EQ(valuesIn(file), (QVariantMap{{QStringLiteral("b"), true}}));
        }
        // The next run reads what was written, and makes no second copy.
        testing::internal::CaptureStderr();
        UserDefaults again(id);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(again.problems().empty());
        EXPECT_EQ(again.boolean(QStringLiteral("b")), true);
        EXPECT_EQ(keptBeside(file).size(), 1u);
    }
}

// Another program that writes the file in place (cuts it to nothing, then fills it) may be
// caught between the two, at the start or at a save: a file found empty is looked at again a
// moment later and read once filled, never set aside.
TEST(SettingsFile, AnEmptyFileThatFillsAMomentLaterIsReadNotSetAside) {
    const std::string theirs = "{\n    \"theirs\": 1\n}\n";
    // Cuts the file to nothing at once and fills it after `seconds`, holding it open meanwhile.
    const auto slowWriter = [&](const fs::path& file, double seconds) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        return std::jthread([fd, seconds, &theirs] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            EXPECT_EQ(::write(fd, theirs.data(), theirs.size()), ssize_t(theirs.size()));
            ::close(fd);
        });
    };
    for (const double seconds : {0.05, 0.3}) {
        SCOPED_TRACE(seconds);
        const Fixtures::TempHome home;
        const fs::path file = settingsPath();
        fs::create_directories(file.parent_path());
        {
            std::jthread writer = slowWriter(file, seconds);
            UserDefaults defaults(id);
            EXPECT_EQ(defaults.integer(QStringLiteral("theirs")), 1) << "read at the start";
            EXPECT_TRUE(defaults.problems().empty());
        }
        {
            UserDefaults defaults(id);
            defaults.set(QStringLiteral("ours"), 1);
            defaults.flush();
            std::jthread writer = slowWriter(file, seconds);
            defaults.set(QStringLiteral("ours"), 2);
            defaults.flush();
            EXPECT_TRUE(defaults.problems().empty());
            EXPECT_EQ(defaults.integer(QStringLiteral("theirs")), 1) << "read at a save";
        }
        EXPECT_EQ(valuesIn(file), (QVariantMap{{QStringLiteral("theirs"), qlonglong(1)}, {QStringLiteral("ours"), qlonglong(2)}}));
        EXPECT_TRUE(keptBeside(file).empty());
    }
}

// Another program writes the settings in place, in slices over a second, as the application
// starts: the start waits until the file is whole and reads it, never taking a file still
// being written for an unreadable one (which would leave its settings out and move it aside).
TEST(SettingsFile, AFileBeingWrittenInSlicesAtTheStartIsReadWhole) {
    const Fixtures::TempHome home;
    const fs::path file = settingsPath();
    fs::create_directories(file.parent_path());
    Files::writeAtomically(file, "{}");
    QVariantMap theirs;
    for (int i = 0; i < 40; ++i) theirs.insert(QStringLiteral("key%1").arg(i), qlonglong(i));
    {
        const Fixtures::InPlaceWriter writer(file, SettingsFile::encoded(theirs).toStdString(), 10, 0.1);
        UserDefaults defaults(id);
        EXPECT_TRUE(defaults.problems().empty());
        EXPECT_EQ(defaults.integer(QStringLiteral("key39")), 39) << "read whole";
    }
    EXPECT_TRUE(keptBeside(file).empty());
    EXPECT_EQ(valuesIn(file), theirs);
}

TEST(SettingsFile, AFileThatCannotBeMovedAsideStaysAsItIsAndNothingIsWrittenThere) {
    Fixtures::asUnprivilegedUser([] {
        const Fixtures::TempDir config;
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        const fs::path file = settingsPath();
        Files::writeAtomically(file, "{\"a\": 1,");
        fs::permissions(config.path(), fs::perms::owner_read | fs::perms::owner_exec);
        testing::internal::CaptureStderr();
        {
            UserDefaults defaults(id);
            const std::string said = testing::internal::GetCapturedStderr();
            ASSERT_EQ(defaults.problems().size(), 1u);
            const UserDefaults::Problem problem = defaults.problems().front();
            EXPECT_EQ(problem.kind, UserDefaults::Problem::Kind::unreadableLeft);
            EXPECT_EQ(problem.moveError, QStringLiteral("Permission denied"));
            EXPECT_EQ(said, "Ravelmint: " + problem.message(true).toStdString() + "\n");
            defaults.set(QStringLiteral("a"), 2);
            defaults.flush();
            EXPECT_EQ(defaults.integer(QStringLiteral("a")), 2) << "the run goes on with its changes";
            EXPECT_EQ(defaults.problems().size(), 1u) << "said once, at the start";
        }
        EXPECT_EQ(Files::readAll(file), "{\"a\": 1,");
        fs::permissions(config.path(), fs::perms::owner_all);
    });
}

TEST(SettingsFile, AWriteThatFailsIsSaidOnceAndLeavesWhatWasStored) {
    struct Case {
        const char* name;
        fs::perms folder;
        fs::perms file;
        bool asThisUser = false;  // else as a user without special rights
    };
    const Case cases[] = {
        {"read-only folder", fs::perms::owner_read | fs::perms::owner_exec, fs::perms::owner_read | fs::perms::owner_write},
        {"read-only file", fs::perms::owner_all, fs::perms::owner_read},
        // Root may write any file and replace any file in a folder it may write; a file the
        // user made read-only keeps what it holds all the same.
        {"read-only file, as this user", fs::perms::owner_all, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto as = [&](const std::function<void()>& body) {
            if (c.asThisUser) {
                const Fixtures::TempHome home;  // puts XDG_CONFIG_HOME back afterwards
                body();
            } else
                Fixtures::asUnprivilegedUser(body);
        };
        as([&] {
            const Fixtures::TempDir config;
            ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
            const fs::path file = settingsPath();
            const std::string stored = "{\n    \"a\": 1\n}\n";
            Files::writeAtomically(file, stored);
            fs::permissions(file, c.file);
            fs::permissions(config.path(), c.folder);
            testing::internal::CaptureStderr();
            {
                UserDefaults defaults(id);
                for (int value = 2; value <= 4; ++value) {
                    defaults.set(QStringLiteral("a"), value);
                    defaults.flush();
                }
                const std::string said = testing::internal::GetCapturedStderr();
                EXPECT_EQ(defaults.integer(QStringLiteral("a")), 4);
                ASSERT_EQ(defaults.problems().size(), 1u) << "said once";
                const UserDefaults::Problem problem = defaults.problems().front();
                EXPECT_EQ(problem.kind, UserDefaults::Problem::Kind::notSaved);
                EXPECT_EQ(problem.title(true), QStringLiteral("Your settings could not be saved"));
                EXPECT_EQ(problem.reason.said(true), QStringLiteral("Permission denied"));
                EXPECT_TRUE(problem.message(true).contains(QString::fromStdString(file.string())));
                EXPECT_EQ(said, "Ravelmint: " + problem.message(true).toStdString() + "\n");
            }
            EXPECT_EQ(Files::readAll(file), stored);
            EXPECT_EQ(keptBeside(file).size(), 0u);
            fs::permissions(config.path(), fs::perms::owner_all);
        });
    }
}

TEST(SettingsFile, WhatAnotherProgramWroteMeanwhileIsKeptAndAFileItBrokeIsKeptAside) {
    const Fixtures::TempHome home;
    const fs::path file = settingsPath();
    UserDefaults defaults(id);
    defaults.set(QStringLiteral("ours"), 1);
    defaults.flush();

    // Another program adds a value and changes one of ours: ours are put over its file.
    Files::writeAtomically(file, R"({"ours": 7, "theirs": "kept", "nothing": null})");
    defaults.set(QStringLiteral("also"), true);
    defaults.flush();
    const QVariantMap expected{{QStringLiteral("ours"), qlonglong(7)},
                               {QStringLiteral("theirs"), QStringLiteral("kept")},
                               {QStringLiteral("nothing"), QVariant()},
                               {QStringLiteral("also"), true}};
    EXPECT_EQ(valuesIn(file), expected);
    EXPECT_EQ(defaults.string(QStringLiteral("theirs")), QStringLiteral("kept")) << "seen here once read";
    EXPECT_TRUE(Files::readAll(file).find("\"nothing\": null") != std::string::npos) << "a null stays null";

    // It breaks the file: that is kept aside at the next write, which writes what is known here.
    testing::internal::CaptureStderr();
    Files::writeAtomically(file, R"({"ours": 8,)");
    defaults.set(QStringLiteral("also"), false);
    defaults.flush();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(defaults.problems().size(), 1u);
    EXPECT_EQ(defaults.problems().front().kind, UserDefaults::Problem::Kind::unreadable);
    EXPECT_EQ(Files::readAll(defaults.problems().front().kept.toStdString()), R"({"ours": 8,)");
    QVariantMap now = expected;
    now.insert(QStringLiteral("also"), false);
    EXPECT_EQ(valuesIn(file), now);
    // Said as it is: Ravelmint goes on with what it had, not with its defaults.
    const UserDefaults::Problem broken = defaults.problems().front();
    EXPECT_TRUE(broken.hadSettings);
    EXPECT_EQ(broken.message(true),
              QStringLiteral("The settings file %1 could not be read (%2), so Ravelmint goes on with the settings it had and writes "
                             "them to a new settings file. The file is kept unchanged as %3: to use it again, mend it and put it "
                             "back while Ravelmint is closed.")
                  .arg(QString::fromStdString(file.string()), broken.reason.said(true), broken.kept));

    // Emptied for good (not a write under way): kept aside the same way, and said the same way.
    testing::internal::CaptureStderr();
    Files::writeAtomically(file, "");
    defaults.set(QStringLiteral("also"), true);
    defaults.flush();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(defaults.problems().size(), 2u);
    const UserDefaults::Problem emptied = defaults.problems().back();
    EXPECT_EQ(emptied.reason.said(true), QStringLiteral("it is empty"));
    EXPECT_TRUE(emptied.message(true).contains(QStringLiteral("goes on with the settings it had"))) << emptied.message(true).toStdString();
    now.insert(QStringLiteral("also"), true);
    EXPECT_EQ(valuesIn(file), now);
}

// Another program that writes the file right after each write of this one (it reads the
// file as soon as this one renamed its new file there, adds a value of its own and renames
// its file over it, as a syncing program does): each of its values is read before the next
// write here, so none is lost, whenever it lands.
TEST(SettingsFile, AnotherProgramsWriteRightAfterOursIsNeverTakenForOurs) {
    const Fixtures::TempHome home;
    const fs::path file = settingsPath();
    UserDefaults defaults(id);
    defaults.set(QStringLiteral("ours"), 0);
    defaults.flush();

    constexpr int writes = 150;
    std::mutex mutex;
    std::condition_variable answered;
    int theirs = 0;  // its values written so far
    {
        const std::string ourTemporary = "." + file.filename().string() + ".tmp-";
        bool fromUs = false;
        const OtherProgram other(file.parent_path(), IN_MOVED_FROM | IN_MOVED_TO, [&](std::uint32_t mask, const std::string& name) {
            if (mask & IN_MOVED_FROM) fromUs = name.starts_with(ourTemporary);
            if (!(mask & IN_MOVED_TO) || name != file.filename().string() || !fromUs) return;
            // This program's write has just landed: read it, add one, put it in place.
            QVariantMap values = SettingsFile::read(QString::fromStdString(file.string())).values;
            const int next = [&] {
                const std::lock_guard lock(mutex);
                return theirs + 1;
            }();
            values.insert(QStringLiteral("theirs%1").arg(next), next);
            const QByteArray bytes = SettingsFile::encoded(values);
            OtherProgram::putInPlace(file, std::string_view(bytes.constData(), std::size_t(bytes.size())));
            {
                const std::lock_guard lock(mutex);
                theirs = next;
            }
            answered.notify_all();
        });
        for (int write = 1; write <= writes; ++write) {
            defaults.set(QStringLiteral("ours"), write);
            defaults.flush();
            std::unique_lock lock(mutex);
            // Far beyond a read and a rename; only a missed event would wait this long.
            ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(10), [&] { return theirs == write; })) << "write " << write;
        }
    }
    defaults.set(QStringLiteral("last"), true);
    defaults.flush();

    const QVariantMap stored = valuesIn(file);
    int lost = 0;
    for (int value = 1; value <= writes; ++value) lost += stored.contains(QStringLiteral("theirs%1").arg(value)) ? 0 : 1;
    EXPECT_EQ(lost, 0) << "of the other program's " << writes << " values";
    EXPECT_EQ(stored.value(QStringLiteral("ours")), qlonglong(writes));
    EXPECT_EQ(stored.value(QStringLiteral("last")), true);
    EXPECT_TRUE(defaults.problems().empty());
}

// Where there is no settings file, another program may make one while this one writes its
// first: here it does so as soon as this program's temporary file appears. What it made is
// read and kept, never replaced.
TEST(SettingsFile, AFileAnotherProgramMakesWhereThereWasNoneIsNeverReplaced) {
    const Fixtures::TempHome home;
    const fs::path file = settingsPath();
    UserDefaults defaults(id);
    defaults.set(QStringLiteral("ours"), 0);
    defaults.flush();

    constexpr int rounds = 40;
    std::mutex mutex;
    std::condition_variable answered;
    int armed = 0, made = 0;  // the round it answers in, and the last it answered
    const std::string ourTemporary = "." + file.filename().string() + ".tmp-";
    const OtherProgram other(file.parent_path(), IN_CREATE, [&](std::uint32_t, const std::string& name) {
        if (!name.starts_with(ourTemporary)) return;
        std::unique_lock lock(mutex);
        if (armed == made) return;
        const int round = armed;
        lock.unlock();
        OtherProgram::putInPlace(file, "{\"theirs" + std::to_string(round) + "\": " + std::to_string(round) + "}");
        lock.lock();
        made = round;
        answered.notify_all();
    });
    for (int round = 1; round <= rounds; ++round) {
        fs::remove(file);
        {
            const std::lock_guard lock(mutex);
            armed = round;
        }
        defaults.set(QStringLiteral("ours"), round);
        defaults.flush();
        std::unique_lock lock(mutex);
        // Far beyond a write; only a missed event would wait this long.
        ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(10), [&] { return made == round; })) << "round " << round;
        lock.unlock();
        defaults.set(QStringLiteral("after"), round);
        defaults.flush();
        // (Where its file lands after this program's, it replaces ours, as any later write does.)
        EXPECT_EQ(valuesIn(file).value(QStringLiteral("theirs%1").arg(round)), qlonglong(round)) << "round " << round;
    }
    EXPECT_TRUE(defaults.problems().empty());
}

// Values this program cannot carry exactly, or does not understand, stay as the file spells
// them through every write: a number with more digits than a double holds, beyond its range
// or below its smallest, text under "@data" that is not base 64 as this program writes it;
// a negative zero stays negative. Values it carries exactly keep their value (1.50 is 1.5).
TEST(SettingsFile, ValuesStayAsTheFileSpellsThemThroughEveryWrite) {
    const Fixtures::TempHome home;
    const fs::path file = settingsPath();
    struct Case {
        const char* key;
        std::string stored;   // as the file spells it
        std::string written;  // as it is written back
        std::optional<double> number;
    };
    const Case cases[] = {
        {"beyondInt64", "12345678901234567890", "12345678901234567890", 12345678901234567890.0},
        {"beyondUint64", "123456789012345678901234", "123456789012345678901234", 123456789012345678901234.0},
        {"moreDigits", "0.10000000000000000000001", "0.10000000000000000000001", 0.1},
        {"belowSmallest", "1e-400", "1e-400", 0.0},
        {"beyondLargest", "1e400", "1e400", std::numeric_limits<double>::max()},
        {"justBeyond", "1e309", "1e309", std::numeric_limits<double>::max()},
        {"beyondNegative", "-1e400", "-1e400", std::numeric_limits<double>::lowest()},
        {"standIn", "0e-0", "0.0", 0.0},
        {"negativeZero", "-0.0", "-0.0", -0.0},
        {"fraction", "1.50", "1.5", 1.5},
        {"wholeFraction", "8.0", "8.0", 8.0},
        {"exponent", "1E2", "100.0", 100.0},
        {"notBase64", R"({"@data": "not base64!"})", R"({"@data":"not base64!"})", std::nullopt},
        {"base64CutShort", R"({"@data": "eyJ"})", R"({"@data":"eyJ"})", std::nullopt},
        {"nested", R"([1e-400, {"x": -0.0, "y": 12345678901234567890}])", R"([1e-400,{"x":-0.0,"y":12345678901234567890}])",
         std::nullopt},
        {"beyondInArrays", R"([1e400, -1e400, [1E+309, 0e-0, "1e400"], {"z": -2e999}])", R"([1e400,-1e400,[1E+309,0.0,"1e400"],{"z":-2e999}])",
         std::nullopt},
        {"\xEF\xBB\xBF" "b", R"("\ufeff text")", "\"\xEF\xBB\xBF text\"", std::nullopt},
        {"b", "\"\xEF\xBB\xBF\"", "\"\xEF\xBB\xBF\"", std::nullopt},
    };
    std::string text = "{";
    for (const Case& c : cases) text += std::string(text.size() > 1 ? "," : "") + "\"" + c.key + "\": " + c.stored;
    Files::writeAtomically(file, text + "}");
    {
        UserDefaults defaults(id);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_EQ(defaults.number(c.key), c.number);
        }
        EXPECT_TRUE(std::signbit(*defaults.number("negativeZero"))) << "a negative zero reads as one";
        EXPECT_EQ(defaults.data("notBase64"), std::nullopt) << "what is not data is no data";
        EXPECT_EQ(defaults.otherThanData("notBase64"), R"({"@data":"not base64!"})") << "and is kept by its reader as it is";
        defaults.set(QStringLiteral("changed"), true);
    }
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        UserDefaults defaults(id);
        EXPECT_TRUE(defaults.problems().empty());
        defaults.set(QStringLiteral("changed"), start);
        defaults.flush();
        const std::string written = Files::readAll(file);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            // A key as spelled, a U+FEFF at its start included (which QString::fromUtf8 drops).
            const QString key = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)(QByteArray(c.key));
            const QByteArray compact = SettingsJson::written(SettingsFile::read(QString::fromStdString(file.string())).values.value(key),
                                                             SettingsJson::Form::compact);
            EXPECT_EQ(compact.toStdString(), c.written);
        }
    }
    // Data as this program writes it is data, and is written the same way.
    UserDefaults defaults(id);
    defaults.set(QStringLiteral("data"), QByteArray("{\"a\":1}"));
    defaults.flush();
    EXPECT_NE(Files::readAll(file).find(R"("@data": "eyJhIjoxfQ==")"), std::string::npos);
    EXPECT_EQ(UserDefaults(id).data("data"), QByteArray("{\"a\":1}"));
}

// What the program writes, the next start reads: a file of many members that would be longer
// than a settings file is read indented is written compact, and one that would be longer
// even so is not written (and said), so the file keeps what it held.
TEST(SettingsFile, WhatIsWrittenIsReadAtTheNextStart) {
    const Fixtures::TempHome home;
    const fs::path file = settingsPath();
    QVariantMap many;
    for (int member = 0; member < 30000; ++member)
        many.insert(QStringLiteral("member%1").arg(member, 5, 10, QLatin1Char('0')),
                    QVariantMap{{QStringLiteral("bands"), QVariantList{1, 2, 3}}, {QStringLiteral("name"), QStringLiteral("the deck on the left")},
                                {QStringLiteral("on"), true}, {QStringLiteral("level"), 0.5}});
    const QByteArray compact = SettingsJson::written(many, SettingsJson::Form::compact);
    ASSERT_GT(compact.size(), 2 * 1024 * 1024);
    ASSERT_LT(compact.size(), SettingsFile::maxBytes);
    ASSERT_GT(SettingsJson::written(many, SettingsJson::Form::indented).size(), SettingsFile::maxBytes);
    Files::writeAtomically(file, compact.toStdString());
    {
        UserDefaults defaults(id);
        ASSERT_TRUE(defaults.problems().empty());
        defaults.set(QStringLiteral("swapsMids"), false);
    }
    EXPECT_LE(qint64(fs::file_size(file)), SettingsFile::maxBytes);
    {
        UserDefaults defaults(id);
        EXPECT_TRUE(defaults.problems().empty()) << "read back, not set aside";
        EXPECT_TRUE(keptBeside(file).empty());
        QVariantMap expected = many;
        expected.insert(QStringLiteral("swapsMids"), false);
        EXPECT_TRUE(SettingsFile::open(defaults.fileName())->values() == expected);

        // A change that would take the file beyond what is read is not written.
        testing::internal::CaptureStderr();
        defaults.set(QStringLiteral("large"), QString(SettingsFile::maxBytes - compact.size(), QLatin1Char('x')));
        defaults.flush();
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_EQ(defaults.problems().size(), 1u);
        const UserDefaults::Problem problem = defaults.problems().front();
        EXPECT_EQ(problem.kind, UserDefaults::Problem::Kind::notSaved);
        EXPECT_TRUE(problem.reason.said(true).contains(QStringLiteral("MB, more than the 4 MiB a settings file may hold: to have them "
                                                                      "saved again, close Ravelmint and take the large values")))
            << problem.reason.said(true).toStdString();
        EXPECT_EQ(said, "Ravelmint: " + problem.message(true).toStdString() + "\n");
        EXPECT_EQ(defaults.boolean(QStringLiteral("swapsMids")), false) << "the values stay in this run";
    }
    EXPECT_EQ(UserDefaults(id).problems().size(), 0u) << "the file kept what it held";
    EXPECT_FALSE(valuesIn(file).contains(QStringLiteral("large")));
}

// A settings path that is a link (a dotfile kept elsewhere) stays the link: it is written
// through, and when the file it names cannot be read, that file is moved aside beside itself
// and the link names the new file the next write makes.
TEST(SettingsFile, ALinkStaysALink) {
    const Fixtures::TempHome home;
    const fs::path file = settingsPath();
    const fs::path dotfiles = home.path() / "dotfiles";
    fs::create_directories(dotfiles);
    const fs::path named = dotfiles / "ravelmint.json";
    fs::create_directories(file.parent_path());
    fs::create_symlink(named, file);
    {
        UserDefaults defaults(id);
        defaults.set(QStringLiteral("a"), 1);
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(valuesIn(named), (QVariantMap{{QStringLiteral("a"), qlonglong(1)}})) << "written where the link points";

    const std::string damaged = "{\n    \"a\": 1\n    \"b\": 2\n}\n";
    Files::writeAtomically(named, damaged);
    testing::internal::CaptureStderr();
    {
        UserDefaults defaults(id);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(defaults.problems().size(), 1u);
        const UserDefaults::Problem problem = defaults.problems().front();
        EXPECT_EQ(problem.kind, UserDefaults::Problem::Kind::unreadable);
        EXPECT_EQ(fs::path(problem.kept.toStdString()).parent_path(), dotfiles) << "kept beside the file the link names";
        EXPECT_EQ(Files::readAll(problem.kept.toStdString()), damaged);
        EXPECT_EQ(problem.linked.toStdString(), fs::canonical(dotfiles).string() + "/ravelmint.json");
        EXPECT_EQ(problem.message(true),
                  QStringLiteral("The settings file %1 could not be read (%2), so Ravelmint goes on with its default settings. It is a "
                                 "link, and stays one; the file it names, %3, is kept unchanged as %4: to use it again, mend it and "
                                 "put it back as %3 while Ravelmint is closed.")
                      .arg(QString::fromStdString(file.string()), problem.reason.said(true), problem.linked, problem.kept));
        defaults.set(QStringLiteral("b"), true);
    }
    EXPECT_TRUE(fs::is_symlink(file)) << "the link is not cut";
    EXPECT_EQ(fs::read_symlink(file), named);
    EXPECT_EQ(valuesIn(named), (QVariantMap{{QStringLiteral("b"), true}}));

    // A link that leads back to itself cannot be followed: it is left as it is and said, and
    // nothing is written to it in this run.
    fs::remove(file);
    fs::create_symlink(file.filename(), file);
    testing::internal::CaptureStderr();
    {
        UserDefaults defaults(id);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_EQ(defaults.problems().size(), 1u);
        const UserDefaults::Problem problem = defaults.problems().front();
        EXPECT_EQ(problem.kind, UserDefaults::Problem::Kind::linkLeft);
        EXPECT_EQ(problem.message(true),
                  QStringLiteral("The settings file %1 is a link that cannot be followed (Too many levels of symbolic links). It is "
                                 "left as it is, Ravelmint goes on with its default settings, and changes to settings are not kept "
                                 "this time: mend the link or remove it while Ravelmint is closed.")
                      .arg(QString::fromStdString(file.string())));
        EXPECT_EQ(said, "Ravelmint: " + problem.message(true).toStdString() + "\n");
        defaults.set(QStringLiteral("c"), true);
        defaults.flush();
        EXPECT_EQ(defaults.problems().size(), 1u) << "nothing more to say";
    }
    EXPECT_EQ(fs::read_symlink(file), file.filename()) << "the link is as it was";
    EXPECT_TRUE(keptBeside(file).empty());

    // A link into a folder that is not there (dotfiles not mounted): nothing is made there,
    // and what is said is true, since there was no file to keep anything.
    fs::remove(file);
    fs::create_symlink(home.path() / "unmounted" / "ravelmint.json", file);
    testing::internal::CaptureStderr();
    {
        UserDefaults defaults(id);
        defaults.set(QStringLiteral("d"), true);
        defaults.flush();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(defaults.problems().size(), 1u);
        const UserDefaults::Problem problem = defaults.problems().front();
        EXPECT_EQ(problem.kind, UserDefaults::Problem::Kind::notSaved);
        EXPECT_EQ(problem.message(true),
                  QStringLiteral("Changes to settings could not be saved in %1 (No such file or directory). No settings file is "
                                 "there, so they last only until Ravelmint is closed, unless a later change can be saved.")
                      .arg(QString::fromStdString(file.string())));
    }
    EXPECT_FALSE(fs::exists(home.path() / "unmounted"));
    EXPECT_EQ(fs::read_symlink(file), home.path() / "unmounted" / "ravelmint.json");
}

// A writer killed half-way leaves its hidden temporary file; the next open of the file removes
// it, and only it: not a live writer's (it holds its file locked), nor files of other names.
TEST(SettingsFile, TheTemporaryFilesOfKilledWritersAreRemovedAtTheNextOpen) {
    const Fixtures::TempHome home;
    const fs::path file = settingsPath();
    const fs::path folder = file.parent_path();
    fs::create_directories(folder);
    Files::writeAtomically(file, R"({"a": 1})");
    const std::string hidden = "." + file.filename().string() + ".tmp-";
    // A writer may end its temporary's name with the target's extension, for programs that
    // look at it: that is one of ours too.
    const std::vector<fs::path> abandoned{folder / (hidden + "0123456789ab"), folder / (hidden + "0123456789ab.json")};
    const fs::path live = folder / (hidden + "ba9876543210");
    const std::vector<fs::path> others{folder / (hidden + "0123456789ab.txt"), folder / (hidden + "0123456789AB"),
                                       folder / (hidden + "0123"), folder / ".other.json.tmp-0123456789ab"};
    for (const fs::path& made : others) Files::writeAtomically(made, "{");
    for (const fs::path& made : abandoned) Files::writeAtomically(made, "{\"a\":");
    Files::writeAtomically(live, "{\"a\":");
    const int held = ::open(live.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    UserDefaults defaults(id);
    for (const fs::path& left : abandoned) EXPECT_FALSE(fs::exists(left)) << left;
    EXPECT_TRUE(fs::exists(live)) << "a live writer's file";
    for (const fs::path& other : others) EXPECT_TRUE(fs::exists(other)) << other;
    EXPECT_EQ(defaults.integer(QStringLiteral("a")), 1);
    ::close(held);
}
