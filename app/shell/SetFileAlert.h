#pragma once

#include <QMetaObject>
#include <QObject>

#include <cstddef>
#include <map>
#include <vector>

class QWidget;
class SetDocument;
class WindowNotice;

// Says in the main window what happened to the files of its sets (`SetDocument::notices`: a
// set another program changed while it was edited here, deleted or damaged, and where the
// version edited here went), in the window's notice (`WindowNotice`) at its foot, each once,
// in the order they happened. Main thread.
class SetFileAlert : public QObject {
    Q_OBJECT
public:
    explicit SetFileAlert(QWidget* window);

    // The loaded set and the browsed set (null or the same: the loaded one is browsed). What
    // they said before is said now.
    void setDocuments(SetDocument* loaded, SetDocument* browsed);

private:
    void update(SetDocument* document);

    WindowNotice& notice_;
    std::map<const SetDocument*, std::size_t> said_;  // notices said, by document
    std::vector<QMetaObject::Connection> connections_;
};
