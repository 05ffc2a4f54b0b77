// The one main of every application suite: a QApplication on the offscreen platform (unless
// the environment names another, such as xcb under Xvfb) with one screen of a common desktop's
// size (`AppTest::desktopScreen`), sharing OpenGL objects between its contexts as the
// application does, with a font configuration of the pinned fonts alone (DejaVu Sans as the
// application font, DejaVu Sans Mono as the fixed-width one), so text measures and renders
// alike on every machine, and the application's widget style and accessible interfaces; the
// main-thread poster on its event loop; then GoogleTest, and in the sanitizer build the leak
// check.
#include "app/document/MIDIServerQueue.h"
#include "app/document/MainThreadPoster.h"
#include "app/support/OffscreenScreen.h"
#include "app/support/PinnedFont.h"
#include "app/widgets/Accessibility.h"
#include "app/widgets/DarkStyle.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string_view>

#if defined(RAVELMINT_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    // The platform reads its screen when the application is made; the file may go afterwards.
    const AppTest::OffscreenScreen screen(AppTest::desktopScreen);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string_view(platform) == "offscreen") ::setenv("QT_QPA_PLATFORM", screen.platform().c_str(), 1);
    if (!AppTest::pinFontConfiguration()) return 1;
    // As the application does: the visuals' views share objects with their context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (!AppTest::pinFont()) return 1;
    QApplication::setStyle(new DarkStyle);
    Accessibility::install();
    installMainThreadPoster();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the application does at its end: the JACK calls the cases handed on have returned.
    MIDIServerQueue::finishCalls(MIDIServerQueue::answerSeconds);
#if defined(RAVELMINT_ADDRESS_SANITIZER)
    // Leaks are looked for while the application's event loop still holds the work a test left
    // pending on it, as the application's does at quit (a delayed save waiting for its timer,
    // an import waiting for an analysis): that memory is still in use, not lost. (Listing the
    // cases runs none; the check at exit is enough then.)
    if (!GTEST_FLAG_GET(list_tests)) __lsan_do_leak_check();
#endif
    return result;
}
