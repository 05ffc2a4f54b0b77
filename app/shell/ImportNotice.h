#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <vector>

class FootNotice;
class QWidget;
class SetDocument;

// Says in the main window what an import into its sets left out (`SetDocument::importReport`:
// a playlist, library or folder that gave no track, how many a playlist left out), and what an
// open request could not open, as a notice at the window's foot (`FootNotice`, object name
// "importNotice"): no question and no dialog, and the window keeps its keys. The newest report
// of the loaded or the browsed set is up until the user closes it (which clears the report), a
// later import replaces or clears it, or its set leaves the window. Main thread.
class ImportNotice : public QObject {
    Q_OBJECT
public:
    explicit ImportNotice(QWidget* window);

    // The loaded set and the browsed set (null or the same: the loaded one is browsed).
    void setDocuments(SetDocument* loaded, SetDocument* browsed);
    // Says `title` and `message` in place of what is up.
    void say(const QString& title, const QString& message);

    FootNotice* notice() const { return notice_; }

private:
    // Shows `document`'s report, or takes its report down when it has none.
    void follow(SetDocument* document);

    FootNotice* notice_;
    QPointer<SetDocument> shown_;  // whose report is up; null for none or a said message
    std::vector<QMetaObject::Connection> connections_;
};
