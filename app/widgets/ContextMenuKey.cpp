#include "app/widgets/ContextMenuKey.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

void ContextMenuKey::install() {
    static const bool installed = [] {
        auto* key = new ContextMenuKey;
        key->setParent(qApp);
        qApp->installEventFilter(key);
        return true;
    }();
    (void)installed;
}

bool ContextMenuKey::isContextMenuKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_F10 && (key.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

bool ContextMenuKey::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The press reaches the window last, when no control on its way took it.
    if (!widget->isWindow() || widget->windowType() == Qt::Popup || widget->windowHandle() == nullptr) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isContextMenuKey(*key) || key->isAutoRepeat()) return false;
    // As the platform hands on the Menu key: the window finds the focused control and its place.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QPoint(), Qt::NoModifier);
    QCoreApplication::sendEvent(widget->windowHandle(), &request);
    return true;
}
