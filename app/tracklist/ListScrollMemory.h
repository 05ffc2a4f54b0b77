#pragma once

#include "config/FileUrl.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <optional>

class QAbstractScrollArea;

// Remembers how far the track table of each set was scrolled, by set file URL, for as long as
// the application runs (never on disk), and scrolls a new table of that set back there. A
// set whose file moved is a new key, so it starts at the top. Main thread only.
class ListScrollMemory : public QObject {
public:
    // Watches `area`'s vertical scrolling under `key` from `install()` on.
    ListScrollMemory(QAbstractScrollArea& area, FileUrl key);

    // Scrolls to the remembered offset, limited to what the area can scroll now, then records
    // every later scroll (the restore itself records nothing). Once; later calls do nothing.
    void install();
    bool isInstalled() const { return installed_; }

    // The offset remembered for `key`, in points from the top.
    static std::optional<int> offset(const FileUrl& key);
    // Forgets every offset (tests).
    static void forgetAll();

private:
    static std::map<FileUrl, int>& offsets();

    QPointer<QAbstractScrollArea> area_;
    FileUrl key_;
    bool installed_ = false;
};
