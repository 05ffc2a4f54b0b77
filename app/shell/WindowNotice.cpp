#include "app/shell/WindowNotice.h"

#include "app/widgets/Theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The notice's widest, and its distance from the window's edges.
constexpr int widest = 760;
constexpr int margin = 12;

}  // namespace

WindowNotice& WindowNotice::of(QWidget* window) {
    if (auto* made = window->findChild<WindowNotice*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
    return *new WindowNotice(window);
}

WindowNotice::WindowNotice(QWidget* window) : QObject(window), window_(window) {
    notice_ = new QFrame(window);
    notice_->setObjectName(QStringLiteral("settingsNotice"));
    notice_->setFrameShape(QFrame::StyledPanel);
    notice_->setAutoFillBackground(true);
    QPalette palette = notice_->palette();
    palette.setColor(QPalette::Window, Theme::panel);
    palette.setColor(QPalette::WindowText, Theme::text);
    notice_->setPalette(palette);
    title_ = new QLabel;
    title_->setFont(Theme::font(13, QFont::DemiBold));
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("settingsNoticeMessage"));
    message_->setWordWrap(true);
    for (QLabel* label : {title_, message_}) label->setTextFormat(Qt::PlainText);
    close_ = new QPushButton(tr("Close"));
    // A click closes it without taking the keyboard from the window.
    close_->setFocusPolicy(Qt::NoFocus);
    auto* texts = new QVBoxLayout;
    texts->addWidget(title_);
    texts->addWidget(message_);
    auto* row = new QHBoxLayout(notice_);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(close_, 0, Qt::AlignTop);
    notice_->hide();

    connect(close_, &QPushButton::clicked, this, [this] {
        notice_->hide();
        showNext();
    });
    window_->installEventFilter(this);
    notice_->installEventFilter(this);
}

void WindowNotice::say(const QString& title, const QString& message) {
    waiting_.emplace_back(title, message);
    showNext();
}

bool WindowNotice::eventFilter(QObject* watched, QEvent* event) {
    // The window's size, and the notice's content (its words, or the style's sizes once its
    // widgets are polished), decide where it lies and how high it is.
    const bool moves = (watched == window_ && event->type() == QEvent::Resize) ||
                       (watched == notice_ && event->type() == QEvent::LayoutRequest);
    if (moves && !notice_->isHidden()) place();
    return QObject::eventFilter(watched, event);
}

void WindowNotice::showNext() {
    if (!notice_->isHidden() || waiting_.empty()) return;
    const auto [title, message] = std::move(waiting_.front());
    waiting_.pop_front();
    title_->setText(title);
    message_->setText(message);
    notice_->setAccessibleName(title);
    notice_->ensurePolished();
    place();
    notice_->show();
    notice_->raise();
}

void WindowNotice::place() {
    const int width = std::max(std::min(window_->width() - 2 * margin, widest), notice_->minimumSizeHint().width());
    const int height = notice_->hasHeightForWidth() ? notice_->heightForWidth(width) : notice_->sizeHint().height();
    notice_->setGeometry((window_->width() - width) / 2, window_->height() - height - margin, width, height);
}
