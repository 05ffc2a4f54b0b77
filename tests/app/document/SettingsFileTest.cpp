// The settings file behind the user defaults: what cannot be read is kept as it is and never
// written over, what is there is never waited on, a write that fails is said once, and the
// changes of another program meanwhile are kept.
#include "app/document/SettingsFile.h"
#include "app/document/UserDefaults.h"
#include "fixtures/TempDir.h"
#include "fixtures/TempHome.h"
#include "fixtures/Unprivileged.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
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
        {"comma missing", write("{\n    \"a\": 1\n    \"b\": 2\n}\n"), "line 3, column 6: unterminated object"},
        {"truncated", write("{\n    \"a\": \"tex"), "line 2, column 14: unterminated string"},
        {"binary", write(std::string("\0\377\376{", 4)), "line 1, column 2: illegal value"},
        {"nested too deep", write("{\"a\": " + std::string(2000, '[') + std::string(2000, ']') + "}"),
         "line 1, column 1031: too deeply nested document"},
        {"empty", write(""), "it is empty"},
        {"blank", write(" \n\t\n"), "it is empty"},
        {"no object", write("[1, 2]"), "it holds another JSON value than an object"},
        {"too large", write(tooLarge), "it is 4.2 MB long, far more than settings take"},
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
            EXPECT_EQ(problem.reason.said(true), QString::fromUtf8(c.reason));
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
    };
    const Case cases[] = {
        {"read-only folder", fs::perms::owner_read | fs::perms::owner_exec, fs::perms::owner_read | fs::perms::owner_write},
        {"read-only file", fs::perms::owner_all, fs::perms::owner_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixtures::asUnprivilegedUser([&] {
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
}
