#pragma once

#include "config/FileUrl.h"

#include <QString>

class QWidget;
class SetDocument;
class SetLibraryInterface;

// The main window's title: the loaded set's file name without its extension ("Friday Warmup"
// for Friday Warmup.rvm), "Ravelmint" while no set is loaded.
namespace WindowTitle {

QString of(const SetDocument* loaded);
QString of(const FileUrl& set);

// Keeps `window`'s title on `of(library.loaded())`: it follows another loaded set and a move
// or rename of the loaded one, for as long as both live.
void bind(QWidget& window, SetLibraryInterface& library);

}  // namespace WindowTitle
