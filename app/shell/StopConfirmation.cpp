/*
 * Asks a yes or no question in a frameless modal panel and returns the answer as a bool.
 * `confirmed` builds the panel on the stack, sizes it, centres it on the primary screen and blocks
 * until a button or key ends it. The keyboard leads to Cancel: it holds the focus and is the
 * default, so Return and Escape both give false.
 */
#include "app/shell/StopConfirmation.h"

#include "app/widgets/DarkLook.h"
#include "app/widgets/Theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace StopConfirmation {

namespace {

constexpr int panelWidth = 280;
constexpr int padding = 20;
constexpr int rowSpacing = 10;
constexpr int aboveButtons = 6;
// The large control size: taller buttons than the standard push button.
constexpr int buttonHeight = 30;

QPushButton* makeButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setMinimumHeight(buttonHeight);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Push buttons in a dialog are auto-default unless told otherwise, which would let the action
    // button compete for Return. With this off, the explicit default set on Cancel decides.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

Panel::Panel(const QString& message, const QString& action, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setModal(true);
    setPalette(DarkLook::palette());
    setAutoFillBackground(true);
    setFixedWidth(panelWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(rowSpacing);
    // Keeps the dialog at the layout's size hint, so its height follows the wrapped message and
    // the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("message"));
    text->setFont(Theme::font(13, QFont::Bold));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    // 280 - 2 * 20 = 240, the space between the margins. Word wrap needs this definite width to
    // work out the label's height.
    text->setFixedWidth(panelWidth - 2 * padding);
    column->addWidget(text);

    auto* row = new QHBoxLayout;
    // Adds to the column's spacing, giving 10 + 6 = 16 pixels between message and buttons.
    row->setContentsMargins(0, aboveButtons, 0, 0);
    action_ = makeButton(action, this);
    action_->setObjectName(QStringLiteral("action"));
    // Destructive: the confirming button's title is drawn in the warning red, and it needs a
    // click (no keyboard focus, no default).
    QPalette destructive = action_->palette();
    // Set for both groups so the title stays red while the window is inactive.
    destructive.setColor(QPalette::Active, QPalette::ButtonText, Theme::error);
    destructive.setColor(QPalette::Inactive, QPalette::ButtonText, Theme::error);
    action_->setPalette(destructive);
    action_->setFocusPolicy(Qt::NoFocus);
    cancel_ = makeButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setDefault(true);
    row->addWidget(action_, 1);
    row->addWidget(cancel_, 1);
    column->addLayout(row);

    connect(action_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    cancel_->setFocus();
}

bool confirmed(const QString& message, const QString& action) {
    Panel panel(message, action);
    // Must come before centring, which uses the panel's final size.
    panel.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = panel.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        panel.move(frame.topLeft());
    }
    // `exec` runs its own event loop, so timers and signals are still delivered while the question
    // is open; a caller's state may have changed by the time the answer arrives.
    const bool answer = panel.exec() == QDialog::Accepted;
    panel.hide();
    return answer;
}

}  // namespace StopConfirmation
