/*
 * Shows a number between two arrow buttons and, in the compact form, a titled field around them.
 * Clicks and wheel steps all end in `send`, which limits the target to the range and hands it to
 * the callback without touching the number shown. The display changes when `setValue` is called,
 * and `refresh` then also decides which arrows are enabled.
 */
#include "app/inspector/StepperArrows.h"

#include "app/inspector/ScrollWheelSteps.h"
#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"
#include "app/widgets/WheelSteps.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor disabledArrow = QColor::fromRgbF(0.25, 0.25, 0.25, 1);

}  // namespace

StepperArrow::StepperArrow(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
    setFixedSize(sizeHint());
    // Tab reaches it; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
}

QColor StepperArrow::foreground() const { return isEnabled() ? Theme::secondaryText : disabledArrow; }

void StepperArrow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An 8-point heavy symbol: about 8 points of glyph centred in the frame.
    const QRectF box(rect().center().x() - 3.5, rect().center().y() - 4, 8, 8);
    drawSymbol(painter, symbol_, box, foreground(), devicePixelRatioF());
}

StepperArrows::StepperArrows(Value value, int minWidth, Set set, QWidget* parent)
    : QWidget(parent), value_(value), set_(std::move(set)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    left_ = new StepperArrow(QStringLiteral("chevron.left"), this);
    number_ = new QLabel(this);
    number_->setFont(Theme::font(12, QFont::DemiBold));
    number_->setAlignment(Qt::AlignCenter);
    // Keeps the arrows in place while the number changes length within this width.
    number_->setMinimumWidth(minWidth);
    QPalette palette = number_->palette();
    palette.setColor(QPalette::WindowText, Theme::text);
    number_->setPalette(palette);
    right_ = new StepperArrow(QStringLiteral("chevron.right"), this);
    row->addWidget(left_, 0, Qt::AlignVCenter);
    row->addWidget(number_, 0, Qt::AlignVCenter);
    row->addWidget(right_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(left_, &QAbstractButton::clicked, this, [this] { stepDown(); });
    connect(right_, &QAbstractButton::clicked, this, [this] { stepUp(); });
    // Becomes a child of this widget through its constructor, so nothing here deletes it. The
    // gesture flag is dropped, as each step is sent on its own.
    wheelSteps_ = new ScrollWheelSteps(*this, [this](int count, bool) { wheel(count); });
    // Comes last because it needs both arrows and the label.
    refresh();
}

// The arrows show only a symbol, so assistive technology gets its words here: the title "Bars"
// gives "Decrease Bars" and "Increase Bars".
void StepperArrows::nameSteps(QWidget& down, QWidget& up, const QString& title, const QString& help) {
    down.setAccessibleName(QCoreApplication::translate("StepperArrows", "Decrease %1").arg(title));
    up.setAccessibleName(QCoreApplication::translate("StepperArrows", "Increase %1").arg(title));
    down.setAccessibleDescription(help);
    up.setAccessibleDescription(help);
}

void StepperArrows::setAccessibleTitle(const QString& title, const QString& help) { nameSteps(*left_, *right_, title, help); }

void StepperArrows::setValue(Value value) {
    value_ = value;
    refresh();
}

QString StepperArrows::text() const {
    QLocale locale;  // follows the locale: shown only
    // In an English locale 1200 reads "1200", not "1,200".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value_.value);
}

void StepperArrows::refresh() {
    // With a range of 1 to 8, the left arrow is off at 1 and the right one at 8.
    left_->setEnabled(value_.value > value_.range.lower);
    right_->setEnabled(value_.value < value_.range.upper);
    number_->setText(text());
}

void StepperArrows::send(long long target) {
    // Limited before it is compared, so a step beyond the end is no change: in a range of 0 to 16
    // with step 4, going up from 15 sends 16, and from 16 sends nothing.
    target = value_.range.clamped(target);
    if (target != value_.value && set_) set_(target);
}

void StepperArrows::stepDown() { send(value_.value - value_.step); }
void StepperArrows::stepUp() { send(value_.value + value_.step); }

void StepperArrows::wheel(int count) {
    // Without a wheel step, a notch counts as a click: a count of -3 with step 2 asks for 6 less
    // in a single call. Either way `send` applies the range.
    send(value_.wheelStep ? WheelSteps::value(value_.value, count, *value_.wheelStep) : value_.value + count * value_.step);
}

CompactStepper::CompactStepper(const QString& title, StepperArrows::Value value, StepperArrows::Set set, QWidget* parent)
    : QWidget(parent), title_(title), fill_(Theme::field) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 2, 0);
    row->setSpacing(2);
    auto* label = new QLabel(title, this);
    label->setFont(Theme::font(11));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryText);
    label->setPalette(palette);
    label->setContentsMargins(0, 0, 2, 0);
    arrows_ = new StepperArrows(value, 24, std::move(set), this);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(arrows_, 0, Qt::AlignVCenter);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    fade_.setDuration(120);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    // Each frame of the fade is kept in `fill_`, which is both what gets painted and where the
    // next fade begins.
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& colour) {
        fill_ = colour.value<QColor>();
        update();
    });
}

void CompactStepper::setHovering(bool hovering) {
    // A repeated enter or leave must not restart a fade under way.
    if (hovering == hovering_) return;
    hovering_ = hovering;
    fade_.stop();
    // Starts from the colour now on screen, so a pointer that leaves halfway through fades back
    // without a jump.
    fade_.setStartValue(fill_);
    fade_.setEndValue(hovering ? Theme::controlHover : Theme::field);
    fade_.start();
}

void CompactStepper::enterEvent(QEnterEvent*) { setHovering(true); }
void CompactStepper::leaveEvent(QEvent*) { setHovering(false); }

void CompactStepper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    // Only the field is painted here; the label and arrows are child widgets, which Qt draws on
    // top afterwards.
    painter.fillPath(path, fill_);
}
