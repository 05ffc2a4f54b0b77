#pragma once

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <vector>

// A focusable widget that records the keys it gets.
struct KeySink : QWidget {
    std::vector<int> keys;
    explicit KeySink(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(0, 0, 50, 50);
    }
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }

    // A sink in `pane` holding the keyboard focus.
    static KeySink* focused(QWidget* pane) {
        auto* sink = new KeySink(pane);
        sink->show();
        sink->setFocus();
        return sink;
    }
};

// One key press as the platform delivers it (shortcut override first), or one of its
// automatic repeats.
inline void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QTest::simulateEvent(widget, true, key, modifiers, text, repeat);
}
