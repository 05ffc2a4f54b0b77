#include "app/shell/UnsavedChanges.h"

#include "app/document/SetDocument.h"
#include "app/shell/FileChooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace UnsavedChanges {

namespace {

QString text(const char* source) { return QCoreApplication::translate("UnsavedChanges", source); }

}  // namespace

Setup Setup::standard() {
    Setup setup;
    setup.ask = [](const QString& title, const QString& message) {
        QMessageBox box(QMessageBox::Warning, title, title);
        box.setInformativeText(message);
        box.setWindowModality(Qt::ApplicationModal);
        QPushButton* elsewhere = box.addButton(text(QT_TRANSLATE_NOOP("UnsavedChanges", "Save Elsewhere…")), QMessageBox::AcceptRole);
        QPushButton* keep = box.addButton(text(QT_TRANSLATE_NOOP("UnsavedChanges", "Keep Open")), QMessageBox::RejectRole);
        box.setDefaultButton(elsewhere);
        box.setEscapeButton(keep);
        box.exec();
        return box.clickedButton() == elsewhere ? Answer::saveElsewhere : Answer::keepOpen;
    };
    setup.chooseElsewhere = [](const SetDocument& document) -> std::optional<FileUrl> {
        const QFileInfo file(QString::fromStdString(document.fileURL().path()));
        FileChooser::SaveRequest request;
        request.folder = QDir(file.absolutePath()).exists() ? file.absolutePath() : QDir::homePath();
        request.prompt = text(QT_TRANSLATE_NOOP("UnsavedChanges", "Save"));
        request.extension = QStringLiteral("rvm");
        request.proposedName = FileChooser::forcingExtension(file.completeBaseName(), request.extension);
        const std::optional<FileUrl> chosen = FileChooser::current().save(request);
        if (!chosen) return std::nullopt;
        return FileUrl::fromPath(
            FileChooser::forcingExtension(QString::fromStdString(chosen->path()), request.extension).toStdString());
    };
    setup.quit = [] { QCoreApplication::quit(); };
    return setup;
}

bool mayQuit(const std::vector<SetDocument*>& documents, const Setup& setup) {
    for (SetDocument* document : documents) {
        if (document == nullptr) continue;
        const std::optional<QString> reason = document->unsavedReason();
        if (!reason) continue;
        const QString name = QString::fromStdString(document->fileURL().path());
        const QString title = text(QT_TRANSLATE_NOOP("UnsavedChanges", "Your changes to “%1” could not be saved"))
                                  .arg(QFileInfo(name).completeBaseName());
        const QString message =
            text(QT_TRANSLATE_NOOP("UnsavedChanges",
                                   "%1\n\nSave the set elsewhere, or keep Ravelmint open and try again."))
                .arg(*reason);
        if (!setup.ask || setup.ask(title, message) != Answer::saveElsewhere) return false;
        const std::optional<FileUrl> elsewhere = setup.chooseElsewhere ? setup.chooseElsewhere(*document) : std::nullopt;
        if (!elsewhere) return false;
        document->saveAs(*elsewhere, true, [quit = setup.quit](const std::optional<QString>& failure) {
            // A failure shows in the set's save alert; the quit waits for the next word.
            if (!failure && quit) quit();
        });
        return false;
    }
    return true;
}

}  // namespace UnsavedChanges
