/*
 * Implements two drag handles, one for a row's height and one for a column's width, on top of a
 * shared tracker that turns mouse events into travel since the press. Each handle notes the size
 * at the first travel that counts, applies the whole travel to that size on every move, and
 * forgets it on release. The row handle also animates its grip between a resting and an active
 * look, with `amount_` running from 0 to 1 as the one value that painting reads.
 */
#include "app/shell/PaneSplitter.h"

#include "app/widgets/Theme.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor mixed(const QColor& from, const QColor& to, double amount) {
    auto mix = [&](float a, float b) { return float(a + (b - a) * amount); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

}  // namespace

// ---- GlobalDrag

bool GlobalDrag::press(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton) return false;
    // Screen coordinates keep the travel right while the splitter itself moves under the pointer
    // as the panes resize.
    start_ = event.globalPosition().toPoint();
    moving_ = false;
    return true;
}

std::optional<QPoint> GlobalDrag::travel(const QMouseEvent& event) {
    if (!start_) return std::nullopt;
    const QPoint travel = event.globalPosition().toPoint() - *start_;
    // The minimum distance counts only until it is first passed; after that small travels are
    // reported too, so the user can drag back to exactly where the press began. The travel
    // returned is measured from the press, not from the point where the threshold was passed.
    if (!moving_ && std::hypot(double(travel.x()), double(travel.y())) < minimumDistance) return std::nullopt;
    moving_ = true;
    return travel;
}

bool GlobalDrag::release(const QMouseEvent& event) {
    // Releasing another button leaves a left-button drag running.
    if (event.button() != Qt::LeftButton) return false;
    start_.reset();
    moving_ = false;
    return true;
}

// ---- PaneSplitter

PaneSplitter::PaneSplitter(QWidget* parent) : QWidget(parent) {
    setFixedHeight(bandHeight);
    setCursor(Qt::SplitVCursor);
    setToolTip(tr("Drag to resize the track list"));
    setAttribute(Qt::WA_Hover);
    animation_.setDuration(150);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        amount_ = value.toDouble();
        update();
    });
}

void PaneSplitter::updateActive() {
    const double target = isActive() ? 1.0 : 0.0;
    // An animation already heading for the target is left to finish, since restarting it would
    // draw out the change.
    if (animation_.state() == QAbstractAnimation::Running && animation_.endValue().toDouble() == target) return;
    animation_.stop();
    if (amount_ == target) return;
    // Starts from the amount now shown, so a reversal does not jump: leaving when the grip is at
    // 0.6 runs from 0.6 to 0.
    animation_.setStartValue(amount_);
    animation_.setEndValue(target);
    animation_.start();
}

void PaneSplitter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Theme::window);
    const QRectF band = rect();
    const QPointF centre = band.center();

    // The hairline across the whole width, centred in the band.
    painter.fillRect(QRectF(band.left(), centre.y() - 0.5, band.width(), 1), mixed(Theme::hairline, white(0.2), amount_));

    // The grip: a capsule of 44 × 4 at rest, 72 × 6 while active.
    const double gripWidth = 44 + (72 - 44) * amount_;
    const double gripHeight = 4 + (6 - 4) * amount_;
    const QRectF grip(centre.x() - gripWidth / 2, centre.y() - gripHeight / 2, gripWidth, gripHeight);
    QPainterPath capsule;
    capsule.addRoundedRect(grip, gripHeight / 2, gripHeight / 2);
    // Halfway, at 0.5, the grip is 58 × 5 with an opacity of 0.6.
    painter.fillPath(capsule, white(0.35 + (0.85 - 0.35) * amount_));

    // Three dots 3 points apart, shown while active.
    if (amount_ > 0) {
        QColor dot = Theme::window;
        dot.setAlphaF(float(0.7 * amount_));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        // The centres are 5 apart and each dot is 2 wide, which leaves the gap of 3.
        for (int index = -1; index <= 1; ++index)
            painter.drawEllipse(QRectF(centre.x() + index * 5 - 1, centre.y() - 1, 2, 2));
    }
}

void PaneSplitter::enterEvent(QEnterEvent*) {
    hovered_ = true;
    updateActive();
}

void PaneSplitter::leaveEvent(QEvent*) {
    hovered_ = false;
    updateActive();
}

void PaneSplitter::mousePressEvent(QMouseEvent* event) {
    drag_.press(*event);
}

void PaneSplitter::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<QPoint> travel = drag_.travel(*event);
    if (!travel) return;
    // The heights are read once per drag because the travel is a total: adding it to heights
    // already changed by the drag would count the earlier moves again.
    if (!start_) {
        start_ = heights();
        updateActive();
    }
    resizeRow(*start_, double(travel->y()));
}

void PaneSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_.release(*event)) return;
    start_.reset();
    updateActive();
}

// ---- ColumnSplitter

ColumnSplitter::ColumnSplitter(double minimum, double maximum, double direction, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), direction_(direction) {
    setFixedWidth(grabWidth);
    setCursor(Qt::SplitHCursor);
}

void ColumnSplitter::paintEvent(QPaintEvent*) {
    // Only the hairline is drawn; the rest of the grab area is transparent over its neighbours.
    QPainter painter(this);
    // An odd width puts the line on the middle pixel (9 gives x = 4); an even one puts it just
    // left of the middle (8 gives x = 3).
    painter.fillRect(QRect((width() - 1) / 2, 0, 1, height()), Theme::hairline);
}

void ColumnSplitter::mousePressEvent(QMouseEvent* event) {
    drag_.press(*event);
}

void ColumnSplitter::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<QPoint> travel = drag_.travel(*event);
    if (!travel) return;
    // The stored width may lie outside the range, so the drag starts from its limited value. With
    // a stored 500 and a maximum of 400, a 10-point shrink gives 390 at once; from 500 it would
    // give 490, limited to 400, and nothing would seem to move.
    if (!start_) start_ = std::clamp(storedWidth(), minimum_, maximum_);
    // The sign of `direction_` decides which way widens the column: with -1, dragging 30 to the
    // left from 230 gives 260. Past a limit the width stays there until the pointer comes back to
    // where it was reached.
    setStoredWidth(std::clamp(*start_ + direction_ * double(travel->x()), minimum_, maximum_));
}

void ColumnSplitter::mouseReleaseEvent(QMouseEvent* event) {
    // Clearing the start makes the next drag read the stored width afresh.
    if (drag_.release(*event)) start_.reset();
}
