#pragma once

#include "config/FileUrl.h"
#include "set/SetLibrary.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cctype>
#include <string>

// Helpers the set library model's source files share.
namespace LibraryModelHelpers {

// One of the model's texts, translated in the model's context.
inline QString text(const char* source) { return QCoreApplication::translate("SetLibraryModel", source); }

// Whether `url` ends in the set file extension, in any case.
inline bool hasSetExtension(const FileUrl& url) {
    std::string extension = url.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == SetLibrary::fileExtension;
}

}  // namespace LibraryModelHelpers
