#include "app/shell/KeyMonitors.h"

#include "app/shortcuts/Shortcut.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

KeyMonitors::KeyMonitors(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
    qApp->installEventFilter(this);
}

KeyMonitors::~KeyMonitors() {
    qApp->removeEventFilter(this);
}

void KeyMonitors::setMonitors(std::vector<KeyMonitor> monitors) {
    monitors_ = std::move(monitors);
}

bool KeyMonitors::isEditingText(const QWidget* widget) {
    if (widget == nullptr) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return false;
}

bool KeyMonitors::takesKey(const QWidget* widget, const QKeyEvent& event) {
    if (isEditingText(widget)) return true;
    // Space presses a button or opens a picker that has the focus, as it does everywhere.
    const bool activates = (event.key() == Qt::Key_Space || event.key() == Qt::Key_Select) && event.modifiers() == Qt::NoModifier;
    return activates && (qobject_cast<const QAbstractButton*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget) != nullptr);
}

bool KeyMonitors::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    // Key events reach the window's widgets after its platform window; only the widget
    // delivery is looked at, so each press is decided once per receiver.
    if (!watched->isWidgetType() || window_.isNull()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (receiver->window() != window_) return false;
    const bool taken = handle(receiver, static_cast<QKeyEvent&>(*event), type == QEvent::KeyPress);
    if (taken && type == QEvent::ShortcutOverride) {
        // Accepting the override keeps the key from the shortcut map; the press follows.
        event->accept();
        return true;
    }
    return taken;
}

bool KeyMonitors::handle(QWidget* receiver, QKeyEvent& event, bool isPress) {
    const std::optional<Shortcut> shortcut = Shortcut::from(event);
    if (!shortcut) return false;
    const auto monitor = std::find_if(monitors_.begin(), monitors_.end(), [&](const KeyMonitor& candidate) {
        return candidate.keyCode == shortcut->keyCode && candidate.modifiers == shortcut->modifierFlags;
    });
    if (monitor == monitors_.end()) return false;
    // A key the focused control takes for itself goes to it; a menu item showing the key does
    // not run it either.
    const QWidget* focus = QApplication::focusWidget();
    if (takesKey(focus != nullptr ? focus : receiver, event)) return !isPress;
    if (!monitor->when()) return false;
    if (isPress && (monitor->repeats || !event.isAutoRepeat())) {
        // The action may change the monitors; run a copy.
        const std::function<void()> action = monitor->action;
        action();
    }
    return true;
}
