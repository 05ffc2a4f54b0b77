#pragma once

#include <QApplication>

#include <cstdlib>

// The one QApplication of a benchmark program that draws widgets, on the offscreen platform
// (unless the environment names another), made on first use.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "ravelmint-bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}
