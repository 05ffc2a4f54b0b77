/*
 * Checks that a window's wanted size is limited to the screen's available area less the window
 * frame, first as plain arithmetic, then on a real widget.
 */
#include "app/widgets/WindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

TEST(WindowFit, AFirstSizeIsBoundedByTheScreenLessTheFrame) {
    struct Case {
        const char* what;
        QSize wanted;
        QSize available;
        QMargins frame;
        QSize fitted;
    };
    // Width and height are limited separately. With the title bar, 1366 - 1 - 1 = 1364 and 740 -
    // 30 - 1 = 709. For the oversized frame 10 - 40 is negative, and the result is held at 1 × 1.
    const Case cases[] = {
        {"room enough", {1500, 880}, {1920, 1050}, {}, {1500, 880}},
        {"1280 × 720 less a 32-point panel", {1500, 880}, {1280, 688}, {}, {1280, 688}},
        {"1366 × 768 less a panel, with a title bar", {1500, 880}, {1366, 740}, {1, 30, 1, 1}, {1364, 709}},
        {"too tall only", {841, 758}, {1280, 720}, {0, 28, 0, 0}, {841, 692}},
        {"a frame larger than the screen", {100, 100}, {10, 10}, {20, 20, 20, 20}, {1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowFit::bounded(c.wanted, c.available, c.frame), c.fitted) << c.what;
}

TEST(WindowFit, AWindowTooLargeForItsScreenTakesWhatTheScreenHas) {
    QWidget window;
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Twice the available size is too large on whatever screen the suite runs.
    WindowFit::fit(window, available * 2);
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height(), available.height());
    WindowFit::fit(window, {300, 200});
    EXPECT_EQ(window.size(), QSize(300, 200)) << "a size that fits is kept";
}
