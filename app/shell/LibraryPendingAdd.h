#pragma once

#include "app/document/PendingImport.h"

#include <QObject>

#include <optional>

// The set library's duplicates question as the main window sees it: tracks held back before
// they are appended to a set file that is not open. The library model supplies the real one;
// the window only shows the question and passes the answer on. Main thread.
class LibraryPendingAdd : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LibraryPendingAdd() override;

    // The held import; none when no add waits.
    virtual std::optional<PendingImport> pendingAdd() const = 0;
    // Appends the held tracks, without the duplicates when asked to, and drops the question.
    virtual void resolveAdd(bool skippingDuplicates) = 0;
    // Drops the question and the held tracks.
    virtual void dropPendingAdd() = 0;

signals:
    // The held import was set, answered or dropped.
    void pendingAddChanged();
};
