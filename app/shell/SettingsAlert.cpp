#include "app/shell/SettingsAlert.h"

#include "app/document/UserDefaults.h"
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

SettingsAlert::SettingsAlert(UserDefaults& defaults, QWidget* window) : QObject(window), defaults_(defaults), window_(window) {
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
        update();
    });
    window_->installEventFilter(this);
    notice_->installEventFilter(this);
    connect(&defaults_, &UserDefaults::problemsChanged, this, &SettingsAlert::update);
    update();
}

bool SettingsAlert::eventFilter(QObject* watched, QEvent* event) {
    // The window's size, and the notice's content (its words, or the style's sizes once its
    // widgets are polished), decide where it lies and how high it is.
    const bool moves = (watched == window_ && event->type() == QEvent::Resize) ||
                       (watched == notice_ && event->type() == QEvent::LayoutRequest);
    if (moves && !notice_->isHidden()) place();
    return QObject::eventFilter(watched, event);
}

void SettingsAlert::update() {
    if (!notice_->isHidden()) return;
    const std::vector<UserDefaults::Problem> problems = defaults_.problems();
    if (shown_ >= problems.size()) return;
    const UserDefaults::Problem& problem = problems[shown_++];
    title_->setText(problem.title());
    message_->setText(problem.message());
    notice_->setAccessibleName(problem.title());
    notice_->ensurePolished();
    place();
    notice_->show();
    notice_->raise();
}

void SettingsAlert::place() {
    const int width = std::max(std::min(window_->width() - 2 * margin, widest), notice_->minimumSizeHint().width());
    const int height = notice_->hasHeightForWidth() ? notice_->heightForWidth(width) : notice_->sizeHint().height();
    notice_->setGeometry((window_->width() - width) / 2, window_->height() - height - margin, width, height);
}
