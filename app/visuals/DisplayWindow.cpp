/*
 * A frameless top-level window that stays above others, consumes Escape to run its callback and
 * leaves other keys to QWidget.
 */
#include "app/visuals/DisplayWindow.h"

#include <QKeyEvent>

DisplayWindow::DisplayWindow(std::function<void()> onEscape)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), onEscape_(std::move(onEscape)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void DisplayWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        onEscape_();
        return;
    }
    QWidget::keyPressEvent(event);
}
