#include "app/shell/UnsavedChanges.h"

#include "app/document/KeptChanges.h"
#include "app/shell/FileChooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace UnsavedChanges {

namespace {

QString text(const char* source) { return QCoreApplication::translate("UnsavedChanges", source); }

// How the wait for the saves ended.
enum WaitEnd { saved = 1, timedOut = 2 };

// A gate that waits or asks now: another quit or switch meanwhile is no new question.
bool waiting = false;

// The saves of `documents` tried now, waited for while the window goes on, at most `seconds`;
// the documents whose save has not answered yet. False in `ended` when a termination ended the
// wait (every event loop was told to end).
std::vector<SetDocument*> trySaves(const std::vector<SetDocument*>& documents, double seconds, bool& ended) {
    struct Answers {
        std::vector<SetDocument*> pending;
        QEventLoop* loop = nullptr;
    };
    const auto answers = std::make_shared<Answers>();
    for (SetDocument* document : documents) {
        if (document == nullptr || !document->hasUnsavedChange()) continue;
        answers->pending.push_back(document);
        document->saveNow([answers, document] {
            std::erase(answers->pending, document);
            if (answers->pending.empty() && answers->loop) answers->loop->exit(saved);
        });
    }
    ended = false;
    if (answers->pending.empty()) return {};
    QEventLoop loop;
    answers->loop = &loop;
    QTimer::singleShot(std::chrono::milliseconds(std::int64_t(seconds * 1000)), &loop, [&loop] { loop.exit(timedOut); });
    const int end = loop.exec();
    answers->loop = nullptr;
    ended = end != saved && end != timedOut;
    return answers->pending;
}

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
    setup.chooseElsewhere = [](const SetDocument& document, bool folderAnswers) -> std::optional<FileUrl> {
        const QFileInfo file(QString::fromStdString(document.fileURL().path()));
        FileChooser::SaveRequest request;
        // A folder that does not answer would hold the window as the dialog looks at it.
        request.folder = folderAnswers && QDir(file.absolutePath()).exists() ? file.absolutePath() : QDir::homePath();
        request.mayNotAnswer = !folderAnswers;
        request.prompt = text(QT_TRANSLATE_NOOP("UnsavedChanges", "Save"));
        request.extension = QStringLiteral("rvm");
        request.proposedName = FileChooser::forcingExtension(file.completeBaseName(), request.extension);
        const std::optional<FileUrl> chosen = FileChooser::current().save(request);
        if (!chosen) return std::nullopt;
        return FileUrl::fromPath(
            FileChooser::forcingExtension(QString::fromStdString(chosen->path()), request.extension).toStdString());
    };
    setup.sayAtNextStart = [](const SetDocument::Notice& notice) { KeptChanges::record({notice.title, notice.message}); };
    return setup;
}

bool mayLeave(const std::vector<SetDocument*>& documents, Leaving leaving, const Setup& setup, std::function<void()> goOn) {
    if (waiting) return false;
    waiting = true;
    struct Done {
        ~Done() { waiting = false; }
    } const done;
    std::vector<QPointer<SetDocument>> held;
    std::vector<std::size_t> noticesBefore;
    for (SetDocument* document : documents) {
        held.emplace_back(document);
        noticesBefore.push_back(document ? document->notices().size() : 0);
    }
    bool ended = false;
    const std::vector<SetDocument*> silent = trySaves(documents, setup.answerSeconds, ended);
    // A termination came meanwhile: it stands, and nothing is asked.
    if (ended) return true;
    for (std::size_t i = 0; i < held.size(); ++i) {
        SetDocument* document = held[i];
        if (document == nullptr || !document->hasUnsavedChange()) continue;
        const bool answered = std::find(silent.begin(), silent.end(), document) == silent.end();
        const QString name = QFileInfo(QString::fromStdString(document->fileURL().path())).completeBaseName();
        const QString reason =
            answered ? document->unsavedReason().value_or(text(QT_TRANSLATE_NOOP("UnsavedChanges", "It is not saved yet.")))
                     : text(QT_TRANSLATE_NOOP("UnsavedChanges", "Its folder did not answer within %1 seconds."))
                           .arg(setup.answerSeconds);
        const QString title = text(QT_TRANSLATE_NOOP("UnsavedChanges", "Your changes to “%1” could not be saved")).arg(name);
        const QString message =
            (leaving == Leaving::quit
                 ? text(QT_TRANSLATE_NOOP("UnsavedChanges", "%1\n\nSave the set elsewhere, or keep Ravelmint open and try again."))
                 : text(QT_TRANSLATE_NOOP("UnsavedChanges", "%1\n\nSave the set elsewhere, or keep it open and try again.")))
                .arg(reason);
        if (!setup.ask || setup.ask(title, message) != Answer::saveElsewhere || !held[i]) return false;
        const std::optional<FileUrl> elsewhere = setup.chooseElsewhere ? setup.chooseElsewhere(*document, answered) : std::nullopt;
        if (!elsewhere || !held[i]) return false;
        const auto written = [goOn = std::move(goOn)](const std::optional<QString>& failure) {
            // A failure shows in the set's save alert; what was asked for waits for the next word.
            if (!failure && goOn) goOn();
        };
        // The keeper of a folder that does not answer would hold the write behind its own.
        if (answered) document->saveAs(*elsewhere, true, written);
        else document->saveCopy(*elsewhere, written);
        return false;
    }
    // The window goes: what the documents said while their changes were saved is said again.
    if (leaving == Leaving::quit && setup.sayAtNextStart)
        for (std::size_t i = 0; i < held.size(); ++i)
            if (held[i])
                for (std::size_t n = noticesBefore[i]; n < held[i]->notices().size(); ++n) setup.sayAtNextStart(held[i]->notices()[n]);
    return true;
}

}  // namespace UnsavedChanges
