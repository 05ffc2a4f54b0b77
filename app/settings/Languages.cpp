/*
 * Finds the embedded translation catalogues by file name, names their languages for display and
 * installs one. The code connects the steps: available() cuts it out of a file name, and install()
 * builds the same file name from a stored one.
 */
#include "app/settings/Languages.h"

#include "app/document/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

namespace {

const QString folder = QStringLiteral(":/i18n");
const QString prefix = QStringLiteral("ravelmint_");
const QString suffix = QStringLiteral(".qm");

}  // namespace

QStringList Languages::available() {
    QStringList codes;
    for (const QString& name : QDir(folder).entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files)) {
        // With the 10-character prefix and the 3-character suffix, a 15-character name leaves a
        // code of 2, such as "de".
        const QString code = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!code.isEmpty() && code != QLatin1String("Base")) codes.append(code);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

QString Languages::displayName(const QString& code) {
    const QLocale locale(code);
    const QString name = locale.language() == QLocale::C ? QString() : locale.nativeLanguageName();
    if (name.isEmpty()) return code;
    // Word by word: each word's first letter upper-cased by the current locale.
    QStringList words = name.split(QLatin1Char(' '));
    const QLocale current;  // follows the locale: shown only
    // Only the first letter of a word changes: "español de España" becomes "Español De España".
    for (QString& word : words)
        if (!word.isEmpty()) word = current.toUpper(word.left(1)) + word.mid(1);
    return words.join(QLatin1Char(' '));
}

std::optional<QString> Languages::stored(const UserDefaults& defaults) {
    return defaults.string(QStringLiteral("language"));
}

QTranslator* Languages::install(QCoreApplication& application, const UserDefaults& defaults) {
    auto* translator = new QTranslator(&application);
    const std::optional<QString> chosen = stored(defaults);
    // A stored code whose catalogue cannot be loaded does not fall back to the system's language;
    // the source texts stay. Texts fetched with tr() in a constructor, as the settings tabs do,
    // need the translator installed first.
    const bool loaded = chosen ? translator->load(prefix + *chosen + suffix, folder)
                               // follows the locale: the user's language picks the translation
                               : translator->load(QLocale(), QStringLiteral("ravelmint"), QStringLiteral("_"), folder, suffix);
    if (!loaded) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}
