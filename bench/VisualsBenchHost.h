#pragma once

#include "app/visuals/VisualsHost.h"

#include <QCoreApplication>
#include <QGuiApplication>

// The visuals' context on the display's platform, made once for the whole program. Neither it
// nor the application is destroyed: Qt's per-thread context storage is gone by the time static
// objects are, and tearing down an OpenGL application then crashes.
inline VisualsHost& visualsBenchHost() {
    static VisualsHost* made = [] {
        static int argc = 1;
        static char name[] = "ravelmint-bench";
        static char* argv[] = {name, nullptr};
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        new QGuiApplication(argc, argv);
        return VisualsHost::make().release();
    }();
    made->makeCurrent();
    return *made;
}
