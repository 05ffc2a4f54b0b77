// The program on a Wayland session without X, as scripts/with-wayland gives it (a headless
// Weston drawing in software, no XWayland, DISPLAY unset): it finds Qt's Wayland platform
// plugin by itself and its main window reaches the screen.
#include "app/support/AppTestSupport.h"
#include "fixtures/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>

#ifdef RAVELMINT_APP_PATH

namespace {

// The compositor's socket as an absolute path: the temporary home moves XDG_RUNTIME_DIR.
QString compositorSocket() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/") + qEnvironmentVariable("WAYLAND_DISPLAY");
}

// What the compositor at `socket` shows now, through Weston's screenshooter (allowed on the
// wrapper's private compositor), or a null image.
QImage screen(const QString& socket) {
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setWorkingDirectory(folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    shooter.setProcessEnvironment(environment);
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(20000) || shooter.exitCode() != 0) return {};
    const QStringList shots = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.front()));
}

// The share of the screen in the application's dark colours rather than the compositor's white
// desktop.
double darkShare(const QImage& image) {
    if (image.isNull()) return 0;
    long dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            dark += std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 60 ? 1 : 0;
        }
    return double(dark) / (double(image.width()) * image.height());
}

}  // namespace

TEST(ProgramOnWayland, FindsQtsWaylandPluginByItselfAndShowsItsWindow) {
    ASSERT_FALSE(qEnvironmentVariableIsSet("DISPLAY")) << "run under scripts/with-wayland";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run under scripts/with-wayland";
    const QString socket = compositorSocket();
    // The compositor is ready once it shows its empty white desktop.
    ASSERT_TRUE(AppTest::processUntil([&] { return darkShare(screen(socket)) < 0.05; }, 60));

    Fixtures::TempHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    // The phone remote keeps its link in the desktop's keyring: not the developer's.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(RAVELMINT_APP_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // Shown: most of the screen in the window's dark colours.
    EXPECT_TRUE(AppTest::processUntil([&] { return program.state() != QProcess::Running || darkShare(screen(socket)) > 0.5; }, 120));
    EXPECT_EQ(program.state(), QProcess::Running) << "exit status " << program.exitCode();

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

#endif
