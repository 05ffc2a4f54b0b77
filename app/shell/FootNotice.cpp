#include "app/shell/FootNotice.h"

#include "app/widgets/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The notice's widest, and its distance from the window's edges and from the notice below.
constexpr int widest = 760;
constexpr int margin = 12;

}  // namespace

FootNotice::FootNotice(const QString& name, QWidget* window) : QFrame(window), window_(window) {
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::panel);
    colours.setColor(QPalette::WindowText, Theme::text);
    setPalette(colours);
    title_ = new QLabel;
    title_->setFont(Theme::font(13, QFont::DemiBold));
    message_ = new QLabel;
    message_->setObjectName(name + QStringLiteral("Message"));
    message_->setWordWrap(true);
    for (QLabel* label : {title_, message_}) label->setTextFormat(Qt::PlainText);
    close_ = new QPushButton(tr("Close"));
    // Tab reaches it; a click closes it without taking the keyboard from the window.
    close_->setFocusPolicy(Qt::TabFocus);
    auto* texts = new QVBoxLayout;
    texts->addWidget(title_);
    texts->addWidget(message_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(close_, 0, Qt::AlignTop);
    hide();

    connect(close_, &QPushButton::clicked, this, [this] {
        takeDown();
        emit closed();
    });
    window_->installEventFilter(this);
    installEventFilter(this);
}

void FootNotice::say(const QString& title, const QString& message) {
    title_->setText(title);
    message_->setText(message);
    setAccessibleName(title);
    ensurePolished();
    show();
    raise();
    placeAll();
}

void FootNotice::takeDown() {
    hide();
    placeAll();
}

bool FootNotice::eventFilter(QObject* watched, QEvent* event) {
    // The window's size, the notice's content (its words, or the style's sizes once its widgets
    // are polished) and the notices below it decide where it lies and how high it is.
    const bool moves = (watched == window_ && event->type() == QEvent::Resize) ||
                       (watched == this && event->type() == QEvent::LayoutRequest);
    if (moves && !isHidden()) placeAll();
    return QFrame::eventFilter(watched, event);
}

void FootNotice::placeAll() {
    // From the foot up, in the order the notices were made.
    int bottom = window_->height() - margin;
    for (FootNotice* notice : window_->findChildren<FootNotice*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (notice->isHidden()) continue;
        const int width = std::max(std::min(window_->width() - 2 * margin, widest), notice->minimumSizeHint().width());
        const int height = notice->hasHeightForWidth() ? notice->heightForWidth(width) : notice->sizeHint().height();
        notice->setGeometry((window_->width() - width) / 2, bottom - height, width, height);
        bottom -= height + margin;
    }
}
