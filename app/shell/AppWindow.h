#pragma once

#include <QMainWindow>

#include <memory>

class SetLibraryInterface;

// Makes the application's one main window: named "main", 1500 × 880, in the dark palette,
// titled after the loaded set (`WindowTitle::bind`): a `MainWindow` that follows the library's
// loaded set.
std::unique_ptr<QMainWindow> makeAppWindow(SetLibraryInterface& library);
