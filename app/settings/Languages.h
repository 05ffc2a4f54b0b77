#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QCoreApplication;
class QTranslator;
class UserDefaults;

// The interface languages: Qt Linguist catalogues compiled into the program as
// ":/i18n/ravelmint_<code>.qm". The user's choice lives under "language" in the user defaults
// and takes effect at the next start. Main thread.
namespace Languages {

// The codes of the embedded catalogues, ascending as plain strings.
QStringList available();
// The language's name for itself, capitalized word by word by the current locale's rules; the
// code itself when Qt cannot name it.
QString displayName(const QString& code);
// The stored choice: absent means the system's language.
std::optional<QString> stored(const UserDefaults& defaults);
// Installs the catalogue of the stored choice, else of the system's language, when one is
// embedded; returns the installed translator (owned by `application`) or null.
QTranslator* install(QCoreApplication& application, const UserDefaults& defaults);

}  // namespace Languages
