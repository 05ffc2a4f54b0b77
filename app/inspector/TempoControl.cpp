/*
 * Builds the tempo column and carries its input to the document. Control runs in a circle: a press
 * or wheel step asks the document for a tempo, and the read-out changes only in `refresh`, which
 * runs on the document's tempo and track signals. Presses start from the tempo last shown, wheel
 * steps from the document's effective tempo.
 */
#include "app/inspector/TempoControl.h"

#include "app/document/SetDocument.h"
#include "app/inspector/ScrollWheelSteps.h"
#include "app/inspector/StepperArrows.h"
#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setFont(font);
    made->setAlignment(Qt::AlignCenter);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, colour);
    made->setPalette(palette);
    return made;
}

// Takes the font by value, so the caller's stays as it was. Absolute spacing adds the same amount
// between letters at each font size.
QFont tracked(QFont font, qreal spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

}  // namespace

FieldButton::FieldButton(const QString& text, const QString& symbol, QSize size, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size) {
    setText(text);
    // Tab reaches it; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
}

void FieldButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, Theme::control);
    // Disabled wins over the rest; an enabled button is bright with a symbol and secondary with
    // text.
    const QColor colour = isEnabled() ? (symbol_.isEmpty() ? Theme::secondaryText : Theme::text) : Theme::tertiaryText;
    if (!symbol_.isEmpty()) {
        // `QRectF` keeps the true middle, where `QRect::center` would round down: a 34 × 26 button
        // has its centre at (17, 13), so the symbol's square starts at (11.5, 7.5).
        const QPointF centre = QRectF(rect()).center();
        drawSymbol(painter, symbol_, QRectF(centre.x() - 5.5, centre.y() - 5.5, 11, 11), colour, devicePixelRatioF());
        return;
    }
    painter.setFont(font());
    painter.setPen(colour);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

TempoControl::TempoControl(SetDocument& document, QWidget* parent) : QWidget(parent), document_(&document) {
    // Two 34-point buttons with a gap of 4 fill exactly 72, the width of the Auto button.
    setFixedWidth(72);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignCenter);

    auto* readout = new QVBoxLayout;
    readout->setSpacing(1);
    value_ = label({}, Theme::font(20, QFont::DemiBold), Theme::text, this);
    readout->addWidget(value_);
    const QString title = tr("Set BPM");
    readout->addWidget(label(title.toUpper(), tracked(Theme::font(9, QFont::Bold), 0.6), Theme::secondaryText, this));
    column->addLayout(readout);

    auto* steps = new QHBoxLayout;
    steps->setSpacing(4);
    steps->setAlignment(Qt::AlignCenter);
    minus_ = new FieldButton({}, QStringLiteral("minus"), {34, 26}, this);
    plus_ = new FieldButton({}, QStringLiteral("plus"), {34, 26}, this);
    // They show only a symbol: screen readers are given what they step.
    StepperArrows::nameSteps(*minus_, *plus_, title, {});
    steps->addWidget(minus_);
    steps->addWidget(plus_);
    column->addLayout(steps);

    auto_ = new FieldButton(tr("Auto").toUpper(), {}, {72, 24}, this);
    auto_->setFont(tracked(Theme::font(10, QFont::Black), 0.6));
    auto_->setToolTip(tr("Set the tempo to the median of the tracks. Later edits don't change it."));
    column->addWidget(auto_);

    connect(minus_, &QAbstractButton::clicked, this, [this] { press(-1); });
    connect(plus_, &QAbstractButton::clicked, this, [this] { press(1); });
    connect(auto_, &QAbstractButton::clicked, this, [this] {
        if (document_) document_->applyMedianTempo();
    });
    connect(&document, &SetDocument::tempoChanged, this, &TempoControl::refresh);
    // The median depends on the tracks, so Auto may have to change even when the tempo does not.
    connect(&document, &SetDocument::tracksChanged, this, &TempoControl::refresh);
    wheelSteps_ = new ScrollWheelSteps(*this, [this](int count, bool continuing) { wheel(count, continuing); });
    // Must follow the creation of `value_` and `auto_`, which it writes to.
    refresh();
}

QString TempoControl::readout() const { return value_->text(); }

void TempoControl::refresh() {
    if (!document_) return;
    const double bpm = document_->layout().bpm;
    // Kept unrounded: at 123.46 the label reads 123.5, and plus asks for 123.96.
    shown_ = bpm;
    value_->setText(QString::asprintf("%.1f", bpm));
    const auto median = document_->medianTempo();
    // Off without a median or when the tempo already equals it. The comparison is exact, so a
    // median 0.01 away leaves the button enabled though both may read the same.
    auto_->setEnabled(median && *median != bpm);
}

// The clamp applies after the step: plus at 199.8 gives 200, minus at 60.2 gives 60.
void TempoControl::press(int direction) {
    if (!document_) return;
    // A step from the tempo shown, so an automatic tempo becomes the shown value ± 0.5.
    document_->setTempo(std::clamp(shown_ + direction * step, 60.0, 200.0), false);
}

void TempoControl::wheel(int count, bool continuing) {
    if (!document_) return;
    // `count` is signed: 3 adds 1.5 and -2 takes away 1. `continuing` is handed on so that the
    // document can join the steps of a gesture.
    document_->setTempo(document_->effectiveTempo() + count * step, continuing);
}
