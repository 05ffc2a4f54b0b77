/*
 * Builds the main window, sets its look and size, and ties it to the library. It starts with the
 * set loaded now and switches documents at each loadedChanged.
 */
#include "app/shell/AppWindow.h"

#include "app/widgets/DarkLook.h"
#include "app/widgets/WindowFit.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SetLibraryInterface.h"
#include "app/shell/WindowTitle.h"

std::unique_ptr<MainWindow> makeAppWindow(SetLibraryInterface& library) {
    auto window = std::make_unique<MainWindow>(library.loaded());
    window->setObjectName(QStringLiteral("main"));
    window->setPalette(DarkLook::palette());
    window->setAutoFillBackground(true);
    WindowFit::fit(*window, {1500, 880});
    WindowTitle::bind(*window, library);
    MainWindow* main = window.get();
    // The window is the context object, so the connection ends with it and the raw pointer is not
    // used afterwards.
    QObject::connect(&library, &SetLibraryInterface::loadedChanged, main, [main, &library] { main->setDocument(library.loaded()); });
    return window;
}
