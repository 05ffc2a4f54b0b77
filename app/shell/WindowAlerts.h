#pragma once

#include "app/document/PendingImport.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class ExportProgressSheet;
class LibraryPendingAdd;
class QAbstractButton;
class QMessageBox;
class QWidget;
class SetDocument;

// The main window's reports and questions about its two sets: window-modal alerts for a
// failed playback start, mix export, playlist export and rating write, an alert that leaves
// the window its keys for a failed save, the question about duplicate tracks before an import
// completes, and the export progress sheet. Each is
// shown exactly while the value it shows is present on a document (or, for the duplicates
// question, on the set library); the window only shows them, passes the answer on and
// clears the value when the user dismisses the alert. Main thread.
//
// One alert is up at a time, the first of this order whose value is present: playback,
// mix export, playlist export, rating, duplicates, save. An alert whose value goes away
// while it is up closes without acting. The duplicates question is the loaded set's, else
// the browsed set's, else the library's; its answer and its dismissal act only on the owner
// whose question was shown and only on that question, so the library's question survives a
// document's answer, and the question waiting behind the one answered is asked next.
class WindowAlerts : public QObject {
    Q_OBJECT
public:
    enum class Kind { playback, exportMix, playlistExport, rating, duplicates, save };

    explicit WindowAlerts(QWidget* window);
    ~WindowAlerts() override;

    // The loaded set and the browsed set (null or the same: the loaded one is browsed).
    void setDocuments(SetDocument* loaded, SetDocument* browsed);
    void setLibrary(LibraryPendingAdd* library);

    // The duplicates question to ask now: the loaded set's, else the browsed set's, else the
    // library's pending add.
    std::optional<PendingImport> pendingImport() const;
    QString duplicatesTitle() const { return duplicatesTitle(pendingImport()); }
    QString duplicatesMessage() const { return duplicatesMessage(pendingImport()); }
    // Drops the question of the first of (loaded, browsed) that has one, else the library's.
    void cancelImport();

    // How many of the new tracks the set holds already ("1 track is already in the set", "3
    // tracks are already in the set") and how many only repeat an earlier new track ("2 tracks
    // are repeated in this import"), each said only when there are some.
    static QString duplicatesTitle(const std::optional<PendingImport>& pending);
    // The duplicates' names (tag title, else file name without extension), in import order,
    // one a line, at most five, then "and N more".
    static QString duplicatesMessage(const std::optional<PendingImport>& pending);

    // The alert up now and what it shows; null and none when none is up.
    QMessageBox* alert() const { return box_; }
    std::optional<Kind> shownKind() const;
    // The export sheet while the loaded set exports; null otherwise.
    ExportProgressSheet* sheet() const { return sheet_; }

    // Shows, updates or closes the alerts and the sheet after a change of what they show.
    void update();

private:
    // What an alert shows: its kind and where the value lives (a document, or the library).
    struct Source {
        Kind kind;
        QPointer<SetDocument> document;
    };

    std::vector<SetDocument*> documents() const;
    std::optional<Source> wanted() const;
    bool isPresent(const Source& source) const;
    QString title(const Source& source) const;
    QString message(const Source& source) const;
    void show(const Source& source);
    void answer(QAbstractButton* clicked);
    void closeShown();
    void updateSheet();
    void watch(SetDocument* document);

    QWidget* window_;
    QPointer<SetDocument> loaded_;
    QPointer<SetDocument> browsed_;
    QPointer<LibraryPendingAdd> library_;
    std::vector<QMetaObject::Connection> connections_;

    QMessageBox* box_ = nullptr;
    std::optional<Source> shown_;
    QAbstractButton* skipButton_ = nullptr;
    QAbstractButton* addAllButton_ = nullptr;
    bool answering_ = false;

    ExportProgressSheet* sheet_ = nullptr;
    QPointer<SetDocument> sheetDocument_;
};
