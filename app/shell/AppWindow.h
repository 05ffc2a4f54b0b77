#pragma once

#include "app/shell/MainWindow.h"

#include <memory>

class SetLibraryInterface;

// Makes the application's one main window: named "main", 1500 × 880 or as much of it as the
// screen has room for (`WindowFit`), in the dark palette,
// titled after the loaded set (`WindowTitle::bind`): a `MainWindow` that follows the library's
// loaded set.
std::unique_ptr<MainWindow> makeAppWindow(SetLibraryInterface& library);
