#pragma once

#include "config/FileUrl.h"

#include <QObject>

class SetDocument;

// What the shell needs of the application's model of the sets folder: the loaded set, loading
// another one (asking first while the loaded one plays) and closing everything at quit. The
// shell holds the model only through this, so the model can be replaced without touching the
// controller or the window. Main thread only.
class SetLibraryInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The set document shown and played; null until a set is loaded.
    virtual SetDocument* loaded() const = 0;
    // The set document shown in the track list when it is another one than `loaded()`; null
    // otherwise.
    virtual SetDocument* browsed() const { return nullptr; }
    // Replaces the loaded set with the set file at `url`. With `asking`, while the loaded set
    // plays another file, asks with the stop confirmation ("Loading another set stops the
    // music.", "Load") first and loads only when confirmed. A file that cannot be opened is
    // reported by the model; the loaded set then stays.
    virtual void load(const FileUrl& url, bool asking) = 0;
    // At quit: closes every open set document, which saves pending changes.
    virtual void closeAll() = 0;

signals:
    // `loaded()` changed (another document, or none).
    void loadedChanged();
};
