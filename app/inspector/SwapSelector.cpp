/*
 * Builds the band-swap chips of a transition and turns their input into edits of the set entry.
 * `SwapSelector` makes the chips from a snapshot of the placed entry, and each chip settles in its
 * constructor whether its band swaps. Nothing here updates a chip afterwards, so a changed swap
 * shows only once new widgets are built. In the other direction, the handlers keep the entry's id,
 * the band and a guarded document pointer, and pass the document a small function that changes the
 * entry.
 */
#include "app/inspector/SwapSelector.h"

#include "app/document/SetDocument.h"
#include "app/inspector/StepperArrows.h"
#include "app/set/SwapBandNames.h"
#include "app/widgets/Theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

QString bandLabel(SwapBand band) {
    switch (band) {
        case SwapBand::low: return QObject::tr("Low");
        case SwapBand::mid: return QObject::tr("Mid");
        case SwapBand::high: return QObject::tr("High");
    }
    // Reached only with a value outside the three enumerators; the label is then a null string.
    return {};
}

QColor bandColour(SwapBand band) {
    switch (band) {
        case SwapBand::low: return Theme::swapLow;
        case SwapBand::mid: return Theme::swapMid;
        case SwapBand::high: return Theme::swapHigh;
    }
    return {};
}

// The optional doubles as the on/off state: empty means that the band does not swap. Bar 0 is a
// valid swap bar, so callers must test for a value and not for a non-zero bar.
std::optional<std::int64_t> swapBar(const PlacedEntry& placed, SwapBand band) {
    switch (band) {
        case SwapBand::low: return placed.bassSwapBar;
        case SwapBand::mid: return placed.midSwapBar;
        case SwapBand::high: return placed.highSwapBar;
    }
    return std::nullopt;
}

// The circle and the name of a band, the whole row clickable.
class ChipButton : public QAbstractButton {
public:
    ChipButton(SwapBand band, bool on, QWidget* parent) : QAbstractButton(parent), band_(band), on_(on) {
        setText(bandLabel(band));
        setFont(Theme::font(11, QFont::DemiBold));
        // Tab reaches it; a click leaves the keyboard where it was.
        setFocusPolicy(Qt::TabFocus);
        setToolTip(on ? QObject::tr("Leave this band alone: both tracks play it through the transition")
                      : QObject::tr("Swap this band in the transition"));
    }

    QSize sizeHint() const override {
        const int label = QFontMetrics(font()).horizontalAdvance(text());
        // Left margin 8, circle 7, gap 5, then the label. The trailing 8 is left out while on,
        // because the stepper follows in the row: a label 20 wide gives 48 when off and 40 when
        // on.
        return {8 + 7 + 5 + label + (on_ ? 0 : 8), 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = bandColour(band_);
        const QRectF circle(8, (height() - 7) / 2.0, 7, 7);
        // A border of 1.5 points inside the circle's edge.
        painter.setPen(QPen(on_ ? colour : Theme::tertiaryText, 1.5));
        painter.setBrush(on_ ? QBrush(colour) : QBrush(Qt::NoBrush));
        // The pen is centred on the outline, so an inset of half its width keeps the stroke
        // inside: 5.5 plus 1.5 makes the full 7.
        painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
        painter.setFont(font());
        painter.setPen(on_ ? Theme::text : Theme::tertiaryText);
        // The text starts at 8 + 7 + 5 = 20, the offsets `sizeHint` counts with; change both
        // together.
        painter.drawText(QRectF(circle.right() + 5, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    SwapBand band_;
    bool on_;
};

}  // namespace

SwapChip::SwapChip(SetDocument& document, const PlacedEntry& placed, SwapBand band, QWidget* parent)
    : QWidget(parent), band_(band), on_(swapBar(placed, band).has_value()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    button_ = new ChipButton(band, on_, this);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // Becomes null when the document is destroyed, which turns a late press into a no-op.
    QPointer<SetDocument> target(&document);
    // Copied because `placed` is the caller's object and may be gone by the time a handler runs.
    const Uuid id = placed.id;
    const bool on = on_;
    connect(button_, &QAbstractButton::clicked, this, [target, id, band, on] {
        if (!target) return;
        // `on` is the state the chip was built with, so the edit's name and its effect agree with
        // what the chip shows.
        target->edit(id, on ? SwapBandNames::turnOffName(band) : SwapBandNames::turnOnName(band),
                     [band, on](SetEntry& entry) { entry.setSwapping(band, !on); });
    });
    if (on_) {
        // `on_` comes from the same `swapBar` call, so the optional holds a value here. Both ends
        // of the range count: an overlap of 16 bars allows bars 0 to 16.
        stepper_ = new StepperArrows({*swapBar(placed, band), 1, 2, {0, placed.overlapBars}}, 16,
                                     [target, id, band](long long bar) {
                                         if (!target) return;
                                         target->edit(id, SwapBandNames::actionName(band), [band, bar](SetEntry& entry) {
                                             // `SetEntry::swapBar` yields a pointer to the band's
                                             // member, so one handler serves every band.
                                             entry.*SetEntry::swapBar(band) = bar;
                                         });
                                     },
                                     this);
        stepper_->setToolTip(tr("Bar of the transition where the band swaps"));
        stepper_->setAccessibleTitle(bandLabel(band), stepper_->toolTip());
        row->addWidget(stepper_, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SwapChip::label() const { return button_->text(); }

void SwapChip::paintEvent(QPaintEvent*) {
    // An off chip paints no background, which lets the selector's field show through.
    if (!on_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(path, Theme::controlHover);
}

SwapSelector::SwapSelector(SetDocument& document, const PlacedEntry& placed, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    auto* title = new QLabel(tr("Swap"), this);
    title->setFont(Theme::font(11));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryText);
    title->setPalette(palette);
    title->setContentsMargins(8, 0, 4, 0);
    row->addWidget(title, 0, Qt::AlignVCenter);
    for (const SwapBand band : allSwapBands) {
        // A band that swaps gets its chip even if it is not among the unswapped ones. With only
        // `midSwapBar` set and high in `unswappedBands`, the row shows mid on, high off and no
        // low.
        if (!swapBar(placed, band) && !placed.unswappedBands.contains(band)) continue;
        auto* chip = new SwapChip(document, placed, band, this);
        chips_.push_back(chip);
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SwapSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, Theme::field);
}
