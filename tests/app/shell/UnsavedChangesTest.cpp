// Quitting, or opening another set in place of one, with a change not yet saved: the change is
// saved first, at once, and what cannot be saved is asked about: never dropped unasked. The
// user keeps the set open, or saves it elsewhere and what was asked for goes on once it is
// written.
#include "ShellFixture.h"

#include "app/shell/UnsavedChanges.h"
#include "fixtures/InPlaceWriter.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace {

struct UnsavedChangesTest : ShellFixture {
    std::vector<std::pair<QString, QString>> questions;
    UnsavedChanges::Answer answer = UnsavedChanges::Answer::keepOpen;
    std::optional<FileUrl> elsewhere;
    std::vector<bool> folderAnswered;
    std::vector<SetDocument::Notice> saidAtNextStart;
    int wentOn = 0;

    UnsavedChanges::Setup questionSetup() {
        UnsavedChanges::Setup setup;
        setup.ask = [this](const QString& title, const QString& message) {
            questions.emplace_back(title, message);
            return answer;
        };
        setup.chooseElsewhere = [this](const SetDocument&, bool answers) {
            folderAnswered.push_back(answers);
            return elsewhere;
        };
        setup.sayAtNextStart = [this](const SetDocument::Notice& notice) { saidAtNextStart.push_back(notice); };
        return setup;
    }

    bool mayLeave(const std::vector<SetDocument*>& documents,
                  UnsavedChanges::Leaving leaving = UnsavedChanges::Leaving::quit) {
        return mayLeave(documents, questionSetup(), leaving);
    }
    bool mayLeave(const std::vector<SetDocument*>& documents, const UnsavedChanges::Setup& setup,
                  UnsavedChanges::Leaving leaving = UnsavedChanges::Leaving::quit) {
        return UnsavedChanges::mayLeave(documents, leaving, setup, [this] { ++wentOn; });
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
    EXPECT_TRUE(mayLeave({saved, nullptr})) << "nothing to ask about";
    EXPECT_TRUE(questions.empty());

    SetDocument* friday = unsaved("Friday");
    const std::string before = Files::readAll(friday->fileURL().path());

    // Keep Open, and a save dialog cancelled: the quit ends, the change stays.
    for (const auto& [given, chosen] : {std::pair{UnsavedChanges::Answer::keepOpen, std::optional<FileUrl>()},
                                        std::pair{UnsavedChanges::Answer::saveElsewhere, std::optional<FileUrl>()}}) {
        questions.clear();
        answer = given;
        elsewhere = chosen;
        EXPECT_FALSE(mayLeave({saved, friday}));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions.front().first, QStringLiteral("Your changes to “Friday” could not be saved"));
        EXPECT_TRUE(questions.front().second.startsWith(*friday->unsavedReason())) << questions.front().second.toStdString();
        EXPECT_EQ(friday->tempo(), 131.0);
        EXPECT_EQ(wentOn, 0);
    }

    // Saved elsewhere: the quit goes on once the set is written there, which the set goes on with.
    answer = UnsavedChanges::Answer::saveElsewhere;
    elsewhere = FileUrl::fromPath(path("Friday elsewhere.rvm").string());
    EXPECT_FALSE(mayLeave({friday}));
    ASSERT_TRUE(AppTest::processUntil([&] { return wentOn == 1; }, 30));
    EXPECT_EQ(SetFile::decode(Files::readAll(elsewhere->path())).bpm, 131.0);
    EXPECT_EQ(friday->fileURL(), *elsewhere);
    EXPECT_EQ(Files::readAll(path("Friday.rvm")), before) << "the read-only set keeps what it holds";
    questions.clear();
    EXPECT_TRUE(mayLeave({friday})) << "asked again once saved";
    EXPECT_TRUE(questions.empty());
}

// An edit made a moment ago, before its delayed save: the quit and the switch to another set
// save it at once rather than drop it; where that fails, they ask, with the failure.
TEST_F(UnsavedChangesTest, AnEditNotYetSavedIsSavedAtOnceOrAskedAbout) {
    struct Case {
        const char* name;
        UnsavedChanges::Leaving leaving;
        bool readOnly;
        const char* wayOn;  // how the question ends, when it asks
    };
    const Case cases[] = {
        {"a quit", UnsavedChanges::Leaving::quit, false, nullptr},
        {"another set opened", UnsavedChanges::Leaving::otherSet, false, nullptr},
        {"a quit, the set read-only", UnsavedChanges::Leaving::quit, true, "keep Ravelmint open and try again"},
        {"another set opened, the set read-only", UnsavedChanges::Leaving::otherSet, true, "keep it open and try again"},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        const std::string name = "Set" + std::to_string(++made);
        SetDocument* document = open(name, 1);
        if (c.readOnly) {
            ASSERT_EQ(::chmod(document->fileURL().path().c_str(), 0444), 0);
        }
        document->setTempo(133, false);
        ASSERT_FALSE(document->unsavedReason().has_value()) << "no save was tried yet";
        answer = UnsavedChanges::Answer::keepOpen;
        EXPECT_EQ(mayLeave({document}, c.leaving), !c.readOnly);
        if (!c.readOnly) {
            EXPECT_TRUE(questions.empty());
            EXPECT_EQ(SetFile::decode(Files::readAll(document->fileURL().path())).bpm, 133.0) << "not saved at once";
            continue;
        }
        ASSERT_EQ(questions.size(), 1u) << "dropped unasked";
        EXPECT_NE(questions.front().second.indexOf(QStringLiteral("Permission denied")), -1) << questions.front().second.toStdString();
        EXPECT_NE(questions.front().second.indexOf(QLatin1String(c.wayOn)), -1) << questions.front().second.toStdString();
        EXPECT_EQ(document->tempo(), 133.0);
    }
}

// A set whose keeper does not answer in time (here: busy with another program's write in place,
// which it waits out), as a folder that hangs: the question comes once the wait is over, with
// the window going on meanwhile; the set saved elsewhere is written without the keeper, its
// folder is never looked at by the dialog, and the switch goes on.
TEST_F(UnsavedChangesTest, ASetWhoseFolderDoesNotAnswerIsAskedAboutAfterAShortWait) {
    SetDocument* friday = open("Friday", 1);
    friday->setTempo(134, false);
    SetFile theirs = friday->saved();
    theirs.bpm = 90;
    const Fixtures::InPlaceWriter writer(friday->fileURL().path(), theirs.encoded(), 20, 0.2);
    UnsavedChanges::Setup setup = questionSetup();
    setup.answerSeconds = 0.5;
    answer = UnsavedChanges::Answer::saveElsewhere;
    elsewhere = FileUrl::fromPath(path("Friday elsewhere.rvm").string());
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(10);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(mayLeave({friday}, setup, UnsavedChanges::Leaving::otherSet));
    EXPECT_LT(Fixtures::secondsSince(asked), setup.answerSeconds + 2 + Fixtures::busyMachineSeconds);
    EXPECT_GT(turns, 0) << "the window was held while the save was tried";
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions.front().second.indexOf(QStringLiteral("did not answer")), -1) << questions.front().second.toStdString();
    EXPECT_EQ(folderAnswered, std::vector<bool>{false});
    ASSERT_TRUE(AppTest::processUntil([&] { return wentOn == 1; }, 30));
    EXPECT_EQ(SetFile::decode(Files::readAll(elsewhere->path())).bpm, 134.0);
    EXPECT_EQ(friday->fileURL(), *elsewhere);
    EXPECT_FALSE(friday->hasUnsavedChange());
    ASSERT_TRUE(AppTest::processUntil([&] { return writer.written() && !friday->isBusyWithFile(); }, 30));
}

// What a document said while the quit saved its change (another program's version there, ours
// kept beside it) is said again at the next start, as the window goes.
TEST_F(UnsavedChangesTest, WhatTheQuitsSaveSaidIsSaidAgainAtTheNextStart) {
    SetDocument* friday = open("Friday", 1);
    friday->setTempo(135, false);
    SetFile theirs = friday->saved();
    theirs.bpm = 90;
    Files::writeAtomically(friday->fileURL().path(), theirs.encoded());
    EXPECT_TRUE(mayLeave({friday}));
    EXPECT_TRUE(questions.empty());
    ASSERT_EQ(saidAtNextStart.size(), 1u);
    EXPECT_NE(saidAtNextStart.front().message.indexOf(QStringLiteral("Friday (edited here)")), -1)
        << saidAtNextStart.front().message.toStdString();
    EXPECT_EQ(SetFile::decode(Files::readAll(friday->fileURL().path())).bpm, 135.0);
}
