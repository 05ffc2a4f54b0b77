#pragma once

#include "config/FileUrl.h"
#include "set/SetLibrary.h"

#include <QCoreApplication>
#include <QString>

#include <string>

// Helpers the set library model's source files share.
namespace LibraryModelHelpers {

// One of the model's texts, translated in the model's context.
inline QString text(const char* source) { return QCoreApplication::translate("SetLibraryModel", source); }

}  // namespace LibraryModelHelpers
