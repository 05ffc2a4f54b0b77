// The one main of every application suite: a QApplication on the offscreen platform (unless
// the environment names another, such as xcb under Xvfb), sharing OpenGL objects between its
// contexts as the application does, with DejaVu Sans pinned as the application font, so text
// measures and renders alike on every machine, and the application's widget style; the
// main-thread poster on its event loop; then GoogleTest.
#include "app/document/MainThreadPoster.h"
#include "app/support/PinnedFont.h"
#include "app/widgets/DarkStyle.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // As the application does: the visuals' views share objects with their context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (!AppTest::pinFont()) return 1;
    QApplication::setStyle(new DarkStyle);
    installMainThreadPoster();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
