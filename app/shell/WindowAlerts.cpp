/*
 * Turns the state of two sets and the library into at most one message box, plus a progress sheet
 * for the loaded set's export. Change signals lead to update(), which brings the sheet in step and
 * then refreshes, closes or opens the box: wanted() picks what to show, isPresent() tells whether
 * it still stands. The user's click goes to answer(), which changes the owner's value and runs
 * update() again, so the next waiting alert follows. box_ and shown_ are set and cleared together,
 * and code that uses box_ relies on shown_ having a value.
 */
#include "app/shell/WindowAlerts.h"

#include "app/document/SetDocument.h"
#include "app/shell/ExportProgressSheet.h"
#include "app/shell/LibraryPendingAdd.h"

#include <QAction>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <array>

namespace {

// The alerts that report one error text of a document.
struct ErrorAlert {
    WindowAlerts::Kind kind;
    const char* title;
    // Member pointers let one code path read and clear each kind of error, so a new error alert
    // needs a row here and its signal in watch().
    const std::optional<QString>& (SetDocument::*value)() const;
    void (SetDocument::*clear)();
};

// The row order is the priority wanted() follows. The save row also marks the place where the
// duplicates questions are looked at, so it has to stay behind the others.
const std::array<ErrorAlert, 5> errorAlerts{{
    {WindowAlerts::Kind::playback, QT_TRANSLATE_NOOP("WindowAlerts", "Playback is not available"),
     &SetDocument::playbackError, &SetDocument::clearPlaybackError},
    {WindowAlerts::Kind::exportMix, QT_TRANSLATE_NOOP("WindowAlerts", "The mix could not be exported"),
     &SetDocument::exportError, &SetDocument::clearExportError},
    {WindowAlerts::Kind::playlistExport, QT_TRANSLATE_NOOP("WindowAlerts", "The playlist could not be exported"),
     &SetDocument::playlistExportError, &SetDocument::clearPlaylistExportError},
    {WindowAlerts::Kind::rating, QT_TRANSLATE_NOOP("WindowAlerts", "The rating could not be saved"),
     &SetDocument::ratingError, &SetDocument::clearRatingError},
    {WindowAlerts::Kind::save, QT_TRANSLATE_NOOP("WindowAlerts", "The set could not be saved"),
     &SetDocument::saveError, &SetDocument::clearSaveError},
}};

// Null for the duplicates kind, which has no row; callers rule that kind out before they
// dereference the result.
const ErrorAlert* errorAlert(WindowAlerts::Kind kind) {
    const auto found = std::find_if(errorAlerts.begin(), errorAlerts.end(), [kind](const ErrorAlert& alert) { return alert.kind == kind; });
    return found == errorAlerts.end() ? nullptr : &*found;
}

QString translated(const char* text) { return QCoreApplication::translate("WindowAlerts", text); }

// The names listed before "and N more".
constexpr std::size_t listedNames = 5;

}  // namespace

WindowAlerts::WindowAlerts(QWidget* window) : QObject(window), window_(window) {}

// The base class would cut these connections too, but only after the members here are destroyed;
// cutting them first keeps a late signal from reaching them.
WindowAlerts::~WindowAlerts() {
    for (const auto& connection : connections_) disconnect(connection);
}

// ---- Sources

void WindowAlerts::setDocuments(SetDocument* loaded, SetDocument* browsed) {
    // One set in both roles counts once, so that it is neither connected twice nor listed twice by
    // documents().
    if (browsed == loaded) browsed = nullptr;
    if (loaded == loaded_ && browsed == browsed_) return;
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    loaded_ = loaded;
    browsed_ = browsed;
    watch(loaded);
    watch(browsed);
    update();
}

void WindowAlerts::watch(SetDocument* document) {
    if (document == nullptr) return;
    for (auto signal : {&SetDocument::playbackErrorChanged, &SetDocument::exportErrorChanged,
                        &SetDocument::playlistExportErrorChanged, &SetDocument::ratingErrorChanged,
                        &SetDocument::pendingImportChanged, &SetDocument::saveErrorChanged,
                        &SetDocument::exportProgressChanged})
        connections_.push_back(connect(document, signal, this, &WindowAlerts::update));
    // Queued, so that update() runs from the event loop after the document's destructor has
    // finished, when the QPointers to it already read null.
    connections_.push_back(connect(document, &QObject::destroyed, this, &WindowAlerts::update, Qt::QueuedConnection));
}

void WindowAlerts::setLibrary(LibraryPendingAdd* library) {
    // Cuts every connection from the old library to this object; without it a replaced library
    // would go on triggering updates.
    if (library_) disconnect(library_, nullptr, this, nullptr);
    library_ = library;
    if (library) connect(library, &LibraryPendingAdd::pendingAddChanged, this, &WindowAlerts::update);
    update();
}

std::vector<SetDocument*> WindowAlerts::documents() const {
    std::vector<SetDocument*> all;
    if (loaded_) all.push_back(loaded_);
    if (browsed_) all.push_back(browsed_);
    return all;
}

// ---- The duplicates question

std::optional<PendingImport> WindowAlerts::pendingImport() const {
    for (SetDocument* document : documents())
        if (document->pendingImport()) return document->pendingImport();
    if (library_) return library_->pendingAdd();
    return std::nullopt;
}

// Follows the same order as pendingImport(), so what is dropped is the question that one returns.
// Only one is dropped per call.
void WindowAlerts::cancelImport() {
    for (SetDocument* document : documents()) {
        if (document->pendingImport()) {
            document->setPendingImport(std::nullopt);
            return;
        }
    }
    if (library_) library_->dropPendingAdd();
}

QString WindowAlerts::duplicatesTitle(const std::optional<PendingImport>& pending) {
    const std::size_t inSet = pending ? pending->inSet() : 0;
    const std::size_t repeats = pending ? pending->repeats.size() : 0;
    // A count of zero drops its half of the sentence. With 2 in the set and 3 repeats the last
    // form gives "2 tracks are already in the set, 3 repeated in this import"; with 0 repeats only
    // the first half is said.
    if (repeats == 0) {
        if (inSet == 1) return translated(QT_TRANSLATE_NOOP("WindowAlerts", "1 track is already in the set"));
        return translated(QT_TRANSLATE_NOOP("WindowAlerts", "%1 tracks are already in the set")).arg(inSet);
    }
    if (inSet == 0) {
        if (repeats == 1) return translated(QT_TRANSLATE_NOOP("WindowAlerts", "1 track is repeated in this import"));
        return translated(QT_TRANSLATE_NOOP("WindowAlerts", "%1 tracks are repeated in this import")).arg(repeats);
    }
    if (inSet == 1)
        return translated(QT_TRANSLATE_NOOP("WindowAlerts", "1 track is already in the set, %1 repeated in this import")).arg(repeats);
    return translated(QT_TRANSLATE_NOOP("WindowAlerts", "%1 tracks are already in the set, %2 repeated in this import"))
        .arg(inSet)
        .arg(repeats);
}

QString WindowAlerts::duplicatesMessage(const std::optional<PendingImport>& pending) {
    if (!pending) return {};
    QStringList names;
    for (const Track& track : pending->tracks)
        if (pending->duplicates.contains(track.id())) names.push_back(QString::fromStdString(track.title()));
    // Signed on purpose: 3 names give -2 and no extra line, where an unsigned difference would
    // wrap to a huge count. 7 names give five lines and "and 2 more".
    const qsizetype beyond = names.size() - qsizetype(listedNames);
    QStringList lines = names.mid(0, qsizetype(listedNames));
    if (beyond > 0) lines.push_back(translated(QT_TRANSLATE_NOOP("WindowAlerts", "and %1 more")).arg(beyond));
    return lines.join(QLatin1Char('\n'));
}

// ---- Presenting

std::optional<WindowAlerts::Kind> WindowAlerts::shownKind() const {
    if (!shown_) return std::nullopt;
    return shown_->kind;
}

std::optional<WindowAlerts::Source> WindowAlerts::wanted() const {
    for (const ErrorAlert& alert : errorAlerts) {
        // Duplicates rank just above save, so they are tried when the walk reaches the save row:
        // first the documents' questions, then the library's, and only then a failed save of
        // either set.
        if (alert.kind == Kind::save) {
            for (SetDocument* document : documents()) {
                if (Source source{Kind::duplicates, document}; isPresent(source)) return source;
            }
            // A null document names the library as the owner of the question.
            if (Source library{Kind::duplicates, nullptr}; isPresent(library)) return library;
            for (SetDocument* document : documents())
                if ((document->*alert.value)()) return Source{Kind::save, document};
        } else if (loaded_ && (loaded_->*alert.value)()) {
            return Source{alert.kind, loaded_};
        }
    }
    return std::nullopt;
}

bool WindowAlerts::isPresent(const Source& source) const {
    if (source.kind == Kind::duplicates && source.document.isNull()) return library_ && library_->pendingAdd();
    const std::vector<SetDocument*> all = documents();
    // A document that is no longer loaded or browsed counts as absent even if its value is still
    // set, so switching sets closes its alert.
    if (source.document.isNull() || std::find(all.begin(), all.end(), source.document.data()) == all.end()) return false;
    if (source.kind == Kind::duplicates) return source.document->pendingImport().has_value();
    // Only the save alert reports the browsed set.
    if (source.kind != Kind::save && source.document != loaded_) return false;
    return ((*source.document).*(errorAlert(source.kind)->value))().has_value();
}

QString WindowAlerts::title(const Source& source) const {
    if (source.kind != Kind::duplicates) return translated(errorAlert(source.kind)->title);
    return duplicatesTitle(source.document ? source.document->pendingImport()
                                           : (library_ ? library_->pendingAdd() : std::nullopt));
}

QString WindowAlerts::message(const Source& source) const {
    if (source.kind == Kind::duplicates)
        return duplicatesMessage(source.document ? source.document->pendingImport()
                                                 : (library_ ? library_->pendingAdd() : std::nullopt));
    if (source.document.isNull()) return {};
    return ((*source.document).*(errorAlert(source.kind)->value))().value_or(QString());
}

void WindowAlerts::update() {
    // The changes answer() makes can signal straight back into here. Those calls are ignored, as
    // the next alert would otherwise open halfway through the answer; answer() calls update()
    // itself at the end.
    if (answering_) return;
    updateSheet();
    if (shown_) {
        // An alert that is up keeps its place while its value lasts, even if one of higher
        // priority arrives: a playback error waits behind a save alert already shown. Only the
        // texts are refreshed.
        if (isPresent(*shown_)) {
            box_->setWindowTitle(title(*shown_));
            box_->setText(title(*shown_));
            box_->setInformativeText(message(*shown_));
            return;
        }
        closeShown();
    }
    if (std::optional<Source> source = wanted()) show(*source);
}

void WindowAlerts::show(const Source& source) {
    shown_ = source;
    box_ = new QMessageBox(window_);
    box_->setWindowModality(Qt::WindowModal);
    box_->setWindowTitle(title(source));
    box_->setText(title(source));
    box_->setInformativeText(message(source));
    // These point into the box being replaced, and an error alert sets neither.
    skipButton_ = addAllButton_ = nullptr;
    if (source.kind == Kind::duplicates) {
        QPushButton* skip = box_->addButton(tr("Skip Duplicates"), QMessageBox::AcceptRole);
        QPushButton* addAll = box_->addButton(tr("Add All"), QMessageBox::ApplyRole);
        QPushButton* cancel = box_->addButton(tr("Cancel"), QMessageBox::RejectRole);
        box_->setDefaultButton(skip);
        box_->setEscapeButton(cancel);
        skipButton_ = skip;
        addAllButton_ = addAll;
    } else {
        QPushButton* ok = box_->addButton(tr("OK"), QMessageBox::AcceptRole);
        box_->setDefaultButton(ok);
        // The only button serves as both default and escape button, so Return and Escape dismiss
        // the alert alike.
        box_->setEscapeButton(ok);
    }
    // The handler compares the box it was made for with the current one, so a box already given up
    // cannot answer for its successor.
    QMessageBox* box = box_;
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box == box_) answer(box->clickedButton());
    });
    // A failed save leaves the window its keys: quitting, where a change that cannot be saved
    // is asked about, stays at hand. Every other alert holds the window until it is answered.
    if (source.kind == Kind::save) {
        box_->setWindowModality(Qt::NonModal);
        box_->show();
    } else {
        // open() returns at once; the answer arrives later through the finished signal.
        box_->open();
    }
}

void WindowAlerts::answer(QAbstractButton* clicked) {
    // Copied because shown_ is reset before the owner is told.
    const Source source = *shown_;
    // Deferred, since this runs inside the box's own finished signal and `clicked` is still
    // compared below.
    box_->deleteLater();
    box_ = nullptr;
    shown_.reset();
    answering_ = true;
    if (source.kind == Kind::duplicates) {
        // Anything but the two adding buttons, including Cancel and no button at all, counts as
        // dropping the question.
        const bool resolving = clicked != nullptr && (clicked == skipButton_ || clicked == addAllButton_);
        const bool skipping = clicked == skipButton_;
        // Answering or dropping brings the owner's next waiting question, which stays.
        if (source.document) {
            if (resolving)
                source.document->resolveImport(skipping);
            else if (source.document->pendingImport())
                source.document->setPendingImport(std::nullopt);
        } else if (library_) {
            if (resolving)
                library_->resolveAdd(skipping);
            else if (library_->pendingAdd())
                library_->dropPendingAdd();
        }
    } else if (source.document) {
        ((*source.document).*(errorAlert(source.kind)->clear))();
    }
    answering_ = false;
    update();
}

// Closes without answering. Closing a dialog emits finished, which would be taken for the user's
// dismissal and clear a value, so box_ is cleared and the connection cut before close().
void WindowAlerts::closeShown() {
    QMessageBox* box = box_;
    box_ = nullptr;
    shown_.reset();
    box->disconnect(this);
    box->close();
    box->deleteLater();
}

void WindowAlerts::updateSheet() {
    const bool exporting = loaded_ && loaded_->exportProgress().has_value();
    // A sheet belongs to the set it was opened for: when another exporting set becomes the loaded
    // one, the old sheet goes and a new one is made below.
    if (sheet_ != nullptr && (!exporting || sheetDocument_ != loaded_)) {
        sheet_->finish();
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    if (!exporting) return;
    if (sheet_ == nullptr) {
        // The callback holds the document itself rather than reading loaded_, so Cancel reaches
        // the export this sheet was opened for, and does nothing once that document is gone.
        QPointer<SetDocument> document = loaded_;
        sheet_ = new ExportProgressSheet(
            [document] {
                if (document) document->cancelExport();
            },
            window_);
        // The window's Quit (Ctrl+Q) is taken while the sheet blocks the window: the quit stops
        // the export.
        for (QAction* action : window_->findChildren<QAction*>())
            if (action->menuRole() == QAction::QuitRole) sheet_->addAction(action);
        sheetDocument_ = loaded_;
        sheet_->open();
    }
    // Runs for a new sheet as well as an open one, so a sheet opened in mid-export starts at the
    // current progress.
    sheet_->setProgress(loaded_->exportProgress().value_or(0));
}
