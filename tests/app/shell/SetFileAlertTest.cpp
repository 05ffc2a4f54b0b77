// What another program did to a set open in the window (changed while it was edited here,
// deleted, damaged) is said at the window's foot, in the notice the settings file's problems
// use, one at a time and each once, leaving the keyboard to the window.
#include "ShellFixture.h"

#include "app/shell/WindowNotice.h"
#include "app/support/AppTestSupport.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace {

using SetFileAlertTest = ShellFixture;

// Another program's save: a new file renamed over `target`.
void renameIn(const std::filesystem::path& target, const std::string& bytes) {
    const std::filesystem::path made = target.parent_path() / ".other-program.tmp";
    std::ofstream(made, std::ios::binary) << bytes;
    std::filesystem::rename(made, target);
}

}  // namespace

TEST_F(SetFileAlertTest, WhatAnotherProgramDidToASetIsSaidAtTheWindowsFoot) {
    SetDocument* friday = open("Friday");
    SetDocument* other = open("Other");
    makeWindow(friday, other);
    showActive();
    const WindowNotice& notice = WindowNotice::of(window.get());
    EXPECT_TRUE(notice.notice()->isHidden()) << "nothing to say";

    // Edited here while another program saves its own version: both are kept, and said.
    friday->setTempo(130, false);
    SetFile theirs = friday->saved();
    theirs.bpm = 99;
    renameIn(friday->fileURL().path(), theirs.encoded());
    clock.advance(1);
    ASSERT_TRUE(AppTest::processUntil([&] { return !friday->notices().empty(); }, 30));
    ASSERT_EQ(friday->notices().size(), 1u);
    ASSERT_FALSE(notice.notice()->isHidden());
    EXPECT_EQ(notice.titleLabel()->text(), QStringLiteral("A set was changed by another program"));
    EXPECT_EQ(notice.messageLabel()->text(), friday->notices().front().message);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no window of its own";
    EXPECT_EQ(QApplication::activeWindow(), window.get());

    // The browsed set deleted meanwhile: said once the first notice is closed.
    std::filesystem::remove(other->fileURL().path());
    ASSERT_TRUE(AppTest::processUntil([&] { return !other->notices().empty(); }, 10));
    EXPECT_EQ(notice.titleLabel()->text(), QStringLiteral("A set was changed by another program")) << "one at a time";
    notice.closeButton()->click();
    ASSERT_FALSE(notice.notice()->isHidden());
    EXPECT_EQ(notice.titleLabel()->text(), QStringLiteral("A set was deleted by another program"));
    notice.closeButton()->click();
    EXPECT_TRUE(notice.notice()->isHidden());

    // Each is said once: showing the documents again says nothing new.
    window->setBrowsed(nullptr);
    window->setBrowsed(other);
    AppTest::processFor(0.05);
    EXPECT_TRUE(notice.notice()->isHidden());
}
