// The settings file and an open set against another program at the worst moment: its save
// renamed in right before Ravelmint's own rename, and its change in place on a file system
// whose timestamps cannot tell the two apart (fixtures/FileRaces.h).
#include "../set/SetFileFixture.h"
#include "app/document/SettingsFile.h"
#include "app/document/UserDefaults.h"
#include "fixtures/FileRaces.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const QString settingsId = QStringLiteral("app.test.Races");

using OwnedSetRace = SetFileFixture;

}  // namespace

// Where every change happens within one second of a clock of whole seconds, a change in place
// that keeps the file's length leaves its status as it was: only its bytes tell.
TEST(OwnedFileRace, TheSettingsFileChangedInPlaceWithinOneSecondIsReadAgain) {
    const Fixtures::TempHome home;
    const fs::path file = UserDefaults::fileName(settingsId).toStdString();
    fs::create_directories(file.parent_path());
    Files::writeAtomically(file, R"({"theirs": 10})");
    const FileRaces::FrozenClock frozen;
    UserDefaults defaults(settingsId);
    int lost = 0;
    constexpr int rounds = 8;
    for (int round = 1; round <= rounds; ++round) {
        defaults.set(QStringLiteral("ours"), round);
        defaults.flush();
        SetFileFixture::changeInPlace(file, "\"theirs\": ", std::to_string(10 + round));
        defaults.set(QStringLiteral("after"), round);
        defaults.flush();
        const QVariantMap stored = SettingsFile::read(QString::fromStdString(file.string())).values;
        if (stored.value(QStringLiteral("theirs")) != qlonglong(10 + round)) ++lost;
        EXPECT_EQ(stored.value(QStringLiteral("after")), qlonglong(round));
    }
    EXPECT_EQ(lost, 0) << "of " << rounds << " changes in place";
    EXPECT_TRUE(defaults.problems().empty());
}

// Another program's save lands right before the document's own rename: both versions stay.
TEST_F(OwnedSetRace, ASetRenamedInAtTheLastMomentIsKept) {
    const SetFile first = setOf(2);
    const FileUrl url = put(first);
    const std::unique_ptr<SetDocument> document = opened(url);

    SetFile theirs = first;
    theirs.entries.push_back(entry(audio));
    FileRaces::atLastMoment(url.path(), [&] { renameIn(url.path(), theirs.encoded()); });
    document->setTempo(130, false);
    clock.advance(1);
    ASSERT_TRUE(fileSettled(*document));
    EXPECT_TRUE(FileRaces::lastMomentCame());
    EXPECT_EQ(Files::readAll(url.path()), theirs.encoded()) << "theirs is never written over";
    SetFile ours = first;
    ours.bpm = 130;
    EXPECT_TRUE(keptBeside(url, ours)) << "ours is kept beside it";
    document->close();
    ASSERT_TRUE(fileSettled(*document));
}

// The same for a set: a change in place of the same length within one second of the last save is
// taken in while nothing is pending, and the next edit goes over it.
TEST_F(OwnedSetRace, ASetChangedInPlaceWithinOneSecondIsReadAgain) {
    const SetFile first = setOf(3);
    const FileUrl url = put(first);
    const FileRaces::FrozenClock frozen;
    const std::unique_ptr<SetDocument> document = opened(url);

    changeInPlace(url.path(), "\"bpm\" : ", "125");
    ASSERT_TRUE(seen([&] { return document->tempo() == 125.0; })) << "taken in as it is now";
    document->remove({first.entries[0].id});
    clock.advance(1);
    ASSERT_TRUE(fileSettled(*document));
    SetFile both = first;
    both.bpm = 125;
    both.entries.erase(both.entries.begin());
    EXPECT_EQ(Files::readAll(url.path()), both.encoded()) << "their tempo and our removal";
    document->close();
    ASSERT_TRUE(fileSettled(*document));
}
