/*
 * Lines up a window's messages and shows them one at a time in its foot notice. `say` appends to
 * the queue, and both it and the notice's `closed` signal lead to `showNext`, so closing one
 * message brings up the next.
 */
#include "app/shell/WindowNotice.h"

#include "app/shell/FootNotice.h"

WindowNotice& WindowNotice::of(QWidget* window) {
    if (auto* made = window->findChild<WindowNotice*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
    return *new WindowNotice(window);
}

WindowNotice::WindowNotice(QWidget* window)
    : QObject(window), notice_(new FootNotice(QStringLiteral("settingsNotice"), window)) {
    connect(notice_, &FootNotice::closed, this, &WindowNotice::showNext);
}

QFrame* WindowNotice::notice() const { return notice_; }
QLabel* WindowNotice::titleLabel() const { return notice_->titleLabel(); }
QLabel* WindowNotice::messageLabel() const { return notice_->messageLabel(); }
QPushButton* WindowNotice::closeButton() const { return notice_->closeButton(); }

void WindowNotice::say(const QString& title, const QString& message) {
    waiting_.emplace_back(title, message);
    showNext();
}

void WindowNotice::showNext() {
    // `isHidden` tells an explicit hide, so a notice shown in a window that is not yet on screen
    // still counts as shown.
    if (!notice_->isHidden() || waiting_.empty()) return;
    // Moved out before the pop destroys the front pair.
    const auto [title, message] = std::move(waiting_.front());
    waiting_.pop_front();
    notice_->say(title, message);
}
