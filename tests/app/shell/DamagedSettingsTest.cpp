// The real program started on a settings file a hand-edit, a crash or another program damaged:
// through its start, a setting change (a set handed over by a second launch, stored as
// "lastSet") and its quit, the damaged file's bytes stay on disk as they were, the window says
// which file it is, and the window's event loop never stands still for long. An event-loop
// probe loaded into the program (tests/app/support/event-loop-probe) reports what it shows and
// how long its main thread was held, less the time the thread waited for a processor.
#include "app/document/SettingsFile.h"
#include "app/support/AppTestSupport.h"
#include "app/support/MainThreadProbe.h"
#include "app/support/ProbeReport.h"
#include "fixtures/TempHome.h"
#include "fixtures/Unprivileged.h"
#include "platform/Files.h"
#include "set/SetFile.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#if defined(RAVELMINT_APP_PATH) && defined(RAVELMINT_PROBE_PLUGINS)

namespace fs = std::filesystem;

namespace {

// The longest the window may stand still (ms). The probe leaves out the time its thread
// waited for a processor, but not every delay of a busy machine; writing or reading the whole
// file on the main thread would hold it for seconds.
constexpr double longestStallMs = AppTest::longestStallSeconds * 1000;
// The window's first second draws it for the first time and opens the start's message, which
// does not depend on what the settings file holds: the stalls counted begin after it.
constexpr double firstDrawMs = 1000;

using Report = AppTest::ProbeReport;

struct Damage {
    const char* name;
    std::function<void(const fs::path& file)> make;
    bool readOnlyFolder = false;  // the file itself is fine; nothing can be written beside it
};

std::string settingsText(const std::string& lastSet) {
    return "{\n    \"showsDecks\": false,\n    \"mainLevel\": 0.5,\n    \"lastSet\": \"" + lastSet + "\"\n}\n";
}

void write(const fs::path& file, const std::string& bytes) { Files::writeAtomically(file, bytes); }

const Damage damages[] = {
    {"CommaMissing", [](const fs::path& f) { write(f, "{\n    \"showsDecks\": false\n    \"mainLevel\": 0.5\n}\n"); }},
    {"Truncated", [](const fs::path& f) { write(f, settingsText("/home/dj/Sets/Friday.rvm").substr(0, 40)); }},
    {"Binary", [](const fs::path& f) { write(f, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18)); }},
    {"NestedTooDeep", [](const fs::path& f) { write(f, "{\"a\": " + std::string(1100, '[') + std::string(1100, ']') + "}"); }},
    {"Empty", [](const fs::path& f) { write(f, ""); }},
    {"FiftyMegabytes",
     [](const fs::path& f) { write(f, "{\n    \"showsDecks\": false,\n    \"extra\": \"" + std::string(50'000'000, 'x') + "\"\n}\n"); }},
    {"NamedPipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
    {"Folder", [](const fs::path& f) { fs::create_directory(f); }},
    {"ReadOnlyFolder",
     [](const fs::path& f) {
         write(f, settingsText("/home/dj/Sets/Friday.rvm"));
         fs::permissions(f.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
     },
     true},
};

// The real program in a home of its own, with the probe.
class ProgramInHome : public ::testing::Test {
protected:
    Fixtures::TempHome home;
    const fs::path file = home.path() / ".config" / "app.ravelmint.Ravelmint.json";
    const fs::path report = home.path() / "probe.txt";

    // Copies of what the program runs from the build, for an unprivileged user: made at its
    // first start.
    std::optional<Fixtures::UnprivilegedFolder> copies;

    // The program as the user starts it, with the probe; as an unprivileged user when the
    // tests run as root and the case needs refused access (then the home is that user's, and
    // the program, the engine beside it, the probe and the sanitizers' suppressions are copies
    // that user can reach wherever the build is).
    void start(QProcess& process, const QStringList& arguments, bool unprivileged) {
        fs::path program = RAVELMINT_APP_PATH;
        fs::path plugins = RAVELMINT_PROBE_PLUGINS;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (unprivileged) {
            if (!copies) {
                copies.emplace();
                copies->copy(program, "bin");
#if defined(RAVELMINT_ENGINE_PATH)
                copies->copy(RAVELMINT_ENGINE_PATH, "bin");
#endif
                copies->copy(plugins);
            }
            program = copies->path() / "bin" / program.filename();
            plugins = copies->path() / plugins.filename();
            for (const QString& name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS")})
                if (environment.contains(name))
                    environment.insert(name, QString::fromStdString(copies->sanitizerOptions(environment.value(name).toStdString())));
            process.setWorkingDirectory(QString::fromStdString(copies->path().string()));
            process.setChildProcessModifier([] {
                if (!Fixtures::becomeUnprivileged()) ::_exit(3);
            });
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QString::fromStdString(plugins.string()));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("ravelmintprobe:") + QString::fromStdString(report.string()));
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString(program.string()), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
};

class DamagedSettings : public ProgramInHome, public ::testing::WithParamInterface<Damage> {};

}  // namespace

TEST_P(DamagedSettings, TheFileIsKeptAsItWasAndNamedAndTheWindowNeverStandsStill) {
    const Damage& damage = GetParam();
    const bool unprivileged = damage.readOnlyFolder && ::geteuid() == 0;
    const fs::path set = home.path() / "Saturday.rvm";
    Files::writeAtomically(set, SetFile{}.encoded());
    damage.make(file);
    if (unprivileged) {
        for (const auto& entry : fs::recursive_directory_iterator(home.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), Fixtures::unprivilegedId, Fixtures::unprivilegedId), 0);
        ASSERT_EQ(::chown(home.path().c_str(), Fixtures::unprivilegedId, Fixtures::unprivilegedId), 0);
    }
    const fs::file_type type = fs::symlink_status(file).type();
    const std::optional<std::string> bytes = type == fs::file_type::regular ? std::optional(Files::readAll(file)) : std::nullopt;

    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    start(program, {}, unprivileged);
    ASSERT_TRUE(AppTest::processUntil([&] { return Report::of(report).window.has_value(); }, 60)) << "the window shows";
    // Drawn for the first time, and the start's message opened.
    AppTest::processFor(firstDrawMs / 1000);

    // A setting change: a second launch hands a set over; the running program stores it.
    QProcess later;
    start(later, {QString::fromStdString(set.string())}, unprivileged);
    ASSERT_TRUE(later.waitForFinished(30000));
    const auto stored = [&] {
        const SettingsFile::Contents now = SettingsFile::read(QString::fromStdString(file.string()));
        return now.values.value(QStringLiteral("lastSet")).toString() == QString::fromStdString(set.string());
    };
    const auto saidNotSaved = [&] {
        for (const std::string& message : Report::of(report).messages)
            if (message.find("could not be saved") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(AppTest::processUntil(damage.readOnlyFolder ? std::function<bool()>(saidNotSaved) : stored, 30));
    // What the change set going (a write beside the main thread) has time to end.
    AppTest::processFor(0.5);

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string said = program.readAllStandardError().toStdString();
    const Report seen = Report::of(report);

    // The window named the file, as did one line on standard error.
    std::optional<std::string> message;
    for (const std::string& shown : seen.messages)
        if (shown.find(file.string()) != std::string::npos) message = shown;
    EXPECT_TRUE(message) << "no message in the window names " << file;
    EXPECT_NE(said.find("Ravelmint: "), std::string::npos);
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_LT(seen.longestStallAfterDrawing(firstDrawMs), longestStallMs) << "the window stood still";

    // The original is on disk as it was: where it was, or where the message says it is kept.
    fs::path original = file;
    if (!damage.readOnlyFolder && message) {
        const std::size_t at = message->find(" unchanged as ") + 14;
        original = message->substr(at, message->find(": to use it again", at) - at);
        EXPECT_EQ(original.parent_path(), file.parent_path()) << *message;
    }
    EXPECT_EQ(fs::symlink_status(original).type(), type);
    if (bytes && fs::is_regular_file(original)) {
        EXPECT_TRUE(Files::readAll(original) == *bytes) << "the original's bytes are unchanged";
    }
    fs::permissions(file.parent_path(), fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Start, DamagedSettings, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// The secrets file of a session without a keyring, edited by hand and left without a comma,
// with the remote switched on: the program leaves its bytes as they were through its start and
// its quit, and says on standard error which file, where and what to do, never a secret.
TEST_F(ProgramInHome, ADamagedSecretsFileIsKeptAsItWasAndSaidWithoutItsSecrets) {
    const fs::path folder = home.path() / ".config" / "Ravelmint";
    const fs::path secrets = folder / "secrets.json";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const std::string damaged = "{\n \"remoteToken\": \"Tok3n-abcdefghijklmnopqrstuv\"\n \"accountKey\": \"acct-KEY-1234\"\n}\n";
    write(secrets, damaged);
    fs::permissions(secrets, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    write(file, "{\"remoteEnabled\":true}\n");

    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    start(program, {}, false);
    std::string said;
    const auto saidWhere = [&] {
        said += program.readAllStandardError().toStdString();
        return said.find("The secrets file") != std::string::npos;
    };
    ASSERT_TRUE(AppTest::processUntil([&] { return Report::of(report).window.has_value(); }, 60)) << "the window shows";
    EXPECT_TRUE(AppTest::processUntil(saidWhere, 60)) << said;
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    said += program.readAllStandardError().toStdString();

    EXPECT_NE(said.find("Ravelmint: The secrets file " + secrets.string() + " could not be read (line 3, column 2: "), std::string::npos)
        << said;
    EXPECT_NE(said.find("mend it, then choose Try Again"), std::string::npos) << said;
    EXPECT_EQ(said.find("Tok3n"), std::string::npos) << "no secret is printed";
    EXPECT_EQ(said.find("acct-KEY"), std::string::npos) << "no secret is printed";
    EXPECT_EQ(Files::readAll(secrets), damaged) << "the bytes are kept";
    EXPECT_EQ(fs::status(secrets).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"secrets.json"}) << "no copy, nothing beside it";
}

#endif
