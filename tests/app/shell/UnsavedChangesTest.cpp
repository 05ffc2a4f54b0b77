// Quitting with a change of an open set that cannot be saved asks, and the change is never
// dropped unasked: the user keeps Ravelmint open, or saves the set elsewhere and the quit goes
// on once it is written.
#include "ShellFixture.h"

#include "app/shell/UnsavedChanges.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

struct UnsavedChangesTest : ShellFixture {
    std::vector<std::pair<QString, QString>> questions;
    UnsavedChanges::Answer answer = UnsavedChanges::Answer::keepOpen;
    std::optional<FileUrl> elsewhere;
    int quits = 0;

    UnsavedChanges::Setup questionSetup() {
        UnsavedChanges::Setup setup;
        setup.ask = [this](const QString& title, const QString& message) {
            questions.emplace_back(title, message);
            return answer;
        };
        setup.chooseElsewhere = [this](const SetDocument&) { return elsewhere; };
        setup.quit = [this] { ++quits; };
        return setup;
    }

    // A set of one track whose file is made read-only after a change is pending: its save
    // fails, for root too.
    SetDocument* unsaved(const std::string& name) {
        SetDocument* document = open(name, 1);
        EXPECT_EQ(::chmod(document->fileURL().path().c_str(), 0444), 0);
        document->setTempo(131, false);
        document->saveNow();
        EXPECT_TRUE(fileSettled(*document));
        EXPECT_TRUE(document->unsavedReason().has_value());
        return document;
    }
};

}  // namespace

TEST_F(UnsavedChangesTest, QuittingWithAChangeThatCannotBeSavedAsks) {
    SetDocument* saved = open("Saved", 1);
    EXPECT_TRUE(UnsavedChanges::mayQuit({saved, nullptr}, questionSetup())) << "nothing to ask about";
    EXPECT_TRUE(questions.empty());

    SetDocument* friday = unsaved("Friday");
    const std::string before = Files::readAll(friday->fileURL().path());

    // Keep Open, and a save dialog cancelled: the quit ends, the change stays.
    for (const auto& [given, chosen] : {std::pair{UnsavedChanges::Answer::keepOpen, std::optional<FileUrl>()},
                                        std::pair{UnsavedChanges::Answer::saveElsewhere, std::optional<FileUrl>()}}) {
        questions.clear();
        answer = given;
        elsewhere = chosen;
        EXPECT_FALSE(UnsavedChanges::mayQuit({saved, friday}, questionSetup()));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions.front().first, QStringLiteral("Your changes to “Friday” could not be saved"));
        EXPECT_TRUE(questions.front().second.startsWith(*friday->unsavedReason())) << questions.front().second.toStdString();
        EXPECT_EQ(friday->tempo(), 131.0);
        EXPECT_EQ(quits, 0);
    }

    // Saved elsewhere: the quit goes on once the set is written there, which the set goes on with.
    answer = UnsavedChanges::Answer::saveElsewhere;
    elsewhere = FileUrl::fromPath(path("Friday elsewhere.rvm").string());
    EXPECT_FALSE(UnsavedChanges::mayQuit({friday}, questionSetup()));
    ASSERT_TRUE(AppTest::processUntil([&] { return quits == 1; }, 30));
    EXPECT_EQ(SetFile::decode(Files::readAll(elsewhere->path())).bpm, 131.0);
    EXPECT_EQ(friday->fileURL(), *elsewhere);
    EXPECT_EQ(Files::readAll(path("Friday.rvm")), before) << "the read-only set keeps what it holds";
    questions.clear();
    EXPECT_TRUE(UnsavedChanges::mayQuit({friday}, questionSetup())) << "asked again once saved";
    EXPECT_TRUE(questions.empty());
}
