// What went wrong with the settings file is said in the window as a notice that takes no
// keys: a failure said while a set plays leaves Space (play and pause) to the window.
#include "KeyEvents.h"

#include "app/document/SettingsFile.h"
#include "app/document/UserDefaults.h"
#include "app/shell/KeyMonitors.h"
#include "app/shell/SettingsAlert.h"
#include "app/shortcuts/Shortcut.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

const QString id = QStringLiteral("app.test.Alert");

// A window whose Space runs the user's binding, as the main window's does.
struct PlayerWindow : QWidget {
    KeySink* sink = KeySink::focused(this);
    KeyMonitors monitors{this};
    int plays = 0;

    PlayerWindow() {
        KeyMonitor space;
        space.keyCode = Shortcut::spaceCode;
        space.action = [this] { ++plays; };
        monitors.setMonitors({space});
        resize(900, 600);
        show();
        QApplication::setActiveWindow(this);
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
        sink->setFocus();
    }
};

}  // namespace

TEST(SettingsAlert, EachProblemIsANoticeInTheWindowThatLeavesItsKeysToIt) {
    const Fixtures::TempHome home;
    // The start found a file it could not read.
    Files::writeAtomically(UserDefaults::fileName(id).toStdString(), "{\"a\": 1,");
    testing::internal::CaptureStderr();
    UserDefaults defaults(id);
    PlayerWindow window;
    auto* alert = new SettingsAlert(defaults, &window);
    ASSERT_EQ(defaults.problems().size(), 1u);
    EXPECT_FALSE(alert->notice()->isHidden()) << "the start's problem is said at once";
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("Your settings could not be read"));
    EXPECT_EQ(alert->messageLabel()->text(), defaults.problems().front().message());
    const auto showsWholeMessage = [&] {
        AppTest::processFor(0.05);
        const QLabel* message = alert->messageLabel();
        return message->height() >= message->heightForWidth(message->width());
    };
    EXPECT_TRUE(showsWholeMessage()) << alert->messageLabel()->height();

    // While that is shown, a change cannot be saved (it would make the file longer than is read).
    defaults.set(QStringLiteral("large"), QString(SettingsFile::maxBytes, QLatin1Char('x')));
    defaults.flush();
    testing::internal::GetCapturedStderr();
    AppTest::processFor(0.1);
    ASSERT_EQ(defaults.problems().size(), 2u);
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("Your settings could not be read")) << "one at a time, in order";
    alert->closeButton()->click();
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("Your settings could not be saved"));
    EXPECT_EQ(alert->messageLabel()->text(), defaults.problems().back().message());
    ASSERT_FALSE(alert->notice()->isHidden());

    // It lies over the foot of the window, inside it, tall enough for its whole message, and
    // the window keeps the keyboard.
    EXPECT_TRUE(showsWholeMessage()) << alert->messageLabel()->height();
    const QRect notice = alert->notice()->geometry();
    EXPECT_TRUE(window.rect().contains(notice)) << notice.x() << "," << notice.y() << " " << notice.width() << "x" << notice.height();
    EXPECT_GT(notice.center().y(), window.height() / 2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), window.sink);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(window.plays, 1) << "Space plays or pauses while the notice is up";
    QTest::mouseClick(alert->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(alert->notice()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), window.sink) << "closing it takes no focus either";
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(window.plays, 2);

    // A window made narrow or short still holds it whole.
    defaults.set(QStringLiteral("large"), QVariant());
    defaults.flush();
    testing::internal::CaptureStderr();
    defaults.set(QStringLiteral("large"), QString(SettingsFile::maxBytes, QLatin1Char('x')));
    defaults.flush();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(AppTest::processUntil([&] { return !alert->notice()->isHidden(); }));
    EXPECT_TRUE(showsWholeMessage());
    window.resize(420, 700);
    AppTest::processFor(0.05);
    EXPECT_TRUE(window.rect().contains(alert->notice()->geometry()));
    EXPECT_TRUE(showsWholeMessage());
}
