#pragma once

#include <QCoreApplication>
#include <QString>

// What the set document's source files share for their texts.
namespace SetDocumentTexts {

// One of the document's texts (an undo step's name, an error), translated in its context.
inline QString named(const char* text) { return QCoreApplication::translate("SetDocument", text); }

}  // namespace SetDocumentTexts
