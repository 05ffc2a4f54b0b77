/*
 * Draws a thin track over two small labels and keeps all three in step with the same clips and
 * transport time. The constructor makes the views without content; setInputs then gives each one a
 * producer that builds a Mix from the shared clip list at the current time. The canvas hands its
 * Mix to the static draw, while the labels take their texts from it.
 */
#include "app/decks/Crossfader.h"

#include "app/live/LiveText.h"
#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

LiveText label() { return LiveText{10, QFont::Bold, 0.5, true, {}}; }

// Half the shorter side as radius gives fully round ends: the 4-point track gets a radius of 2.
void fillRounded(QPainter& painter, const QRectF& rect, const QColor& color) {
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

}  // namespace

Crossfader::Crossfader(QWidget* parent) : QWidget(parent) {
    setToolTip(QCoreApplication::translate("Crossfader", "Where the transition between the decks is, and where the lows swap"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    canvas_ = LiveCanvas<Mix>{}.make(this);
    canvas_->setFixedHeight(10);
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(canvas_);
    auto* labels = new QHBoxLayout;
    labels->setSpacing(6);
    progress_ = label().make(this);
    detail_ = label().make(this);
    labels->addWidget(progress_);
    labels->addStretch();
    labels->addWidget(detail_);
    stack->addLayout(labels);
}

void Crossfader::setInputs(std::shared_ptr<const std::vector<TimelineClip>> clips, std::function<double()> time,
                           const LiveMomentProducer& moment) {
    // Each view computes its own mix when it refreshes.
    const auto mix = [clips = std::move(clips), time = std::move(time)] { return Mix(*clips, time()); };
    // Each producer copies the lambda, and with it a share of the clip list, so the list lives on
    // after the caller lets go of it. The list is dereferenced on every call, so `clips` must not
    // be null.
    LiveCanvas<Mix>{[mix](QSizeF) { return mix(); }, &Crossfader::draw}.update(*canvas_, moment);
    LiveText progress = label();
    progress.content = [mix] { return LiveTextView::Content{mix().progress, Theme::secondaryText}; };
    progress.update(*progress_, moment);
    LiveText detail = label();
    detail.content = [mix] { return LiveTextView::Content{mix().detail, Theme::swapLow}; };
    detail.update(*detail_, moment);
}

// Starts the marker one point before the position, so that its 2 points are centred on it, then
// clamps. At width 100, position 0.5 gives 49, 0 gives 0 instead of -1, and 1 gives 98 instead of
// 99. A width below 2 gives 0.
double Crossfader::markerX(double width, double position) {
    return std::min(std::max(width - 2, 0.0), std::max(width * position - 1, 0.0));
}

void Crossfader::draw(const Mix& mix, QPainter& painter, QSizeF size) {
    const double width = size.width();
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRectF(0, 3, width, 4), Theme::control);
    if (mix.isMixing) {
        QColor travelled = Theme::deckColors[0];
        travelled.setAlphaF(0.7f);
        fillRounded(painter, QRectF(0, 3, width * mix.position, 4), travelled);
    }
    // Without antialiasing the two markers keep hard edges even where their x is fractional.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (mix.swap) painter.fillRect(QRectF(width * *mix.swap - 1, 0, 2, 10), Theme::swapLow);
    painter.fillRect(QRectF(markerX(width, mix.position), 0, 2, 10), QColor::fromRgbF(0.92f, 0.92f, 0.92f));
}
