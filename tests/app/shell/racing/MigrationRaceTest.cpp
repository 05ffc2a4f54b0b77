// The settings migration against another program at the worst moment: a settings file saved
// right before the migration's own rename keeps what it holds (fixtures/FileRaces.h).
#include "app/document/UserDefaults.h"
#include "app/shell/SettingsMigration.h"
#include "fixtures/FileRaces.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const QString current = QStringLiteral("app.test.Current");
const QString older = QStringLiteral("app.test.Older");

fs::path fileOf(const QString& id) { return UserDefaults::fileName(id).toStdString(); }

}  // namespace

// With no settings yet, or empty ones: what another program saves meanwhile is not replaced by
// the older build's settings.
TEST(MigrationRace, SettingsSavedAtTheLastMomentAreNotCopiedOver) {
    const Fixtures::TempHome home;
    fs::create_directories(fileOf(current).parent_path());
    Files::writeAtomically(fileOf(older), R"({"lastSet": "/music/older.rvm"})");
    const std::string theirs = R"({"theirs": 1})";
    for (const bool emptyFirst : {false, true}) {
        SCOPED_TRACE(emptyFirst ? "an empty settings file" : "no settings file");
        fs::remove(fileOf(current));
        if (emptyFirst) Files::writeAtomically(fileOf(current), "{}");
        FileRaces::atLastMoment(fileOf(current).string(), [&] {
            const fs::path made = fileOf(current).parent_path() / ".other-program.tmp";
            std::ofstream(made, std::ios::binary) << theirs;
            fs::rename(made, fileOf(current));
        });
        SettingsMigration::run(current, older);
        EXPECT_TRUE(FileRaces::lastMomentCame());
        EXPECT_EQ(Files::readAll(fileOf(current)), theirs);
    }
}
