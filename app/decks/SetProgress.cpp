/*
 * Shows the set as segments proportional to bars, with a played part proportional to seconds.
 * setInputs() gives the canvas two closures: one turns the current time into a played width, the
 * other draws the layout for that width. The width is the canvas's live value, while layout and
 * length stay fixed until the next setInputs().
 */
#include "app/decks/SetProgress.h"

#include "app/widgets/Caption.h"
#include "app/widgets/FormatDuration.h"
#include "app/widgets/Theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QLabel* caption(const QString& text, QWidget* parent) { return makeCaption(text, 9, QFont::Bold, 0.6, parent); }

}  // namespace

SetProgress::SetProgress(QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    canvas_ = LiveCanvas<double>{}.make(this);
    canvas_->setFixedHeight(8);
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(canvas_);
    auto* labels = new QHBoxLayout;
    labels->addWidget(caption(QLocale().toUpper(QCoreApplication::translate("SetProgress", "Set")), this));  // follows the locale: shown only
    labels->addStretch();
    length_ = caption(formatDuration(0), this);
    labels->addWidget(length_);
    stack->addLayout(labels);
}

// The layout must not be null and the time source must be callable, as neither is tested. The
// drawing closure keeps its own share of the layout, so the layout outlives its replacement
// elsewhere for as long as the closure exists.
void SetProgress::setInputs(std::shared_ptr<const SetLayout> layout, std::function<double()> time,
                            const LiveMomentProducer& moment) {
    const double seconds = duration(*layout);
    length_->setText(QLocale().toUpper(formatDuration(seconds)));  // follows the locale: shown only
    LiveCanvas<double>{[time = std::move(time), seconds](QSizeF size) { return played(size.width(), time(), seconds); },
                       [layout](const double& played, QPainter& painter, QSizeF size) { draw(*layout, played, painter, size); }}
        .update(*canvas_, moment);
}

QString SetProgress::lengthText() const { return length_->text(); }

double SetProgress::duration(const SetLayout& layout) {
    return layout.duration();
}

double SetProgress::played(double width, double time, double duration) {
    // The floor of one second avoids dividing by zero for an empty set. At 90 s of 360 s, a bar
    // 200 wide is played up to 50.
    const double fraction = time / std::max(duration, 1.0);
    // Not a number (no time known) counts as nothing played.
    return width * (fraction > 0 ? std::min(fraction, 1.0) : 0.0);
}

// Works in bars: entries starting at 0, 32 and 96 in a set ending at bar 128 give, at width 256,
// the segments 0 to 63, 64 to 191 and 192 to 255.
std::vector<SetProgress::Segment> SetProgress::segments(const SetLayout& layout, double width) {
    std::vector<Segment> made;
    if (layout.entries.empty()) return made;
    const PlacedEntry& last = layout.entries.back();
    // The last entry has no successor, so its own cue length sets the end of the set.
    const std::int64_t end = last.startBar + (last.cueOutBar - last.cueInBar);
    const double scale = end > 0 ? double(end) : 1.0;
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        const double a = double(layout.entries[i].startBar);
        const double b = i + 1 < layout.entries.size() ? double(layout.entries[i + 1].startBar) : scale;
        const Segment segment{width * a / scale, width * b / scale - 1};
        // The one-point gap uses up a segment that is one point wide or less, so it is dropped
        // here.
        if (segment.x0 < segment.x1) made.push_back(segment);
    }
    return made;
}

void SetProgress::draw(const SetLayout& layout, double played, QPainter& painter, QSizeF size) {
    const double height = size.height();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), size), 3, 3);
    // Clipping to the rounded outline also cuts the playhead at the ends: at a played width of 0
    // only its right half shows. The clip stays set on the painter afterwards.
    painter.setClipPath(clip);
    QColor playedColor = Theme::waveLow;
    playedColor.setAlphaF(0.75f);
    const QRectF playedRect(0, 0, played, height);
    for (const Segment& segment : segments(layout, size.width())) {
        const QRectF rect(segment.x0, 0, segment.x1 - segment.x0, height);
        painter.fillRect(rect, Theme::controlHover);
        // Intersecting with each segment leaves the gaps between tracks uncoloured in the played
        // part too.
        const QRectF overlap = rect.intersected(playedRect);
        if (!overlap.isEmpty()) painter.fillRect(overlap, playedColor);
    }
    // Drawn last and centred on the played edge, so no segment covers it.
    painter.fillRect(QRectF(played - 1, 0, 2, height), Theme::playhead);
}
