#pragma once

#include <QObject>

class QKeyEvent;

// Shift+F10 opens the context menu wherever the Menu key does: it is the desktops' other key for
// it, which the X11 platform does not turn into a request for a context menu as it does the
// Menu key. A Shift+F10 that no control took for itself (its press reached the window) becomes
// the window's keyboard request for a context menu, which goes to the focused control and up
// through its parents just as the Menu key's does. Main thread.
class ContextMenuKey : public QObject {
public:
    // Watches every window's keys, once however often it is called; after the QApplication is
    // made.
    static void install();

    // Shift+F10, with no other modifier.
    static bool isContextMenuKey(const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
