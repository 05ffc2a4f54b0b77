/*
 * Computes and paints two playback marks: the phrase pips with their beat dots, and the shade and
 * lines laid over a deck's overview. In both, `of` reduces a clip, its face and a time to a small
 * comparable value, and `draw` works from that value and its arguments alone, so equal values draw
 * alike.
 */
#include "app/decks/DeckMarks.h"

#include "app/widgets/Theme.h"

#include <QPainterPath>

#include <cmath>

PhrasePips PhrasePips::of(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars) {
    PhrasePips pips;
    if (!face.onAir) return pips;
    const double x = ClipSpan::barsPlayed(clip, time);
    pips.bar = DeckBars::phraseIndex(DeckBars::trackBar(clip, face, time), DeckBars::phraseOffset(clip), phraseBars);
    // Takes a bar as four beats: x = 5.6 leaves 0.6 of a bar, 2.4 beats, so beat 2. Subtracting
    // the floor keeps the fraction from going negative.
    pips.beat = std::isfinite(x) ? static_cast<std::int64_t>((x - std::floor(x)) * 4) : 0;
    pips.isMixDue = DeckMoment(clip, time).isMixDue(phraseBars);
    return pips;
}

void PhrasePips::draw(QPainter& painter, std::int64_t bars, const QColor& color) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor lit = isMixDue ? Theme::accent : color;
    for (std::int64_t i = 0; i < bars; ++i) {
        QPainterPath pip;
        pip.addRoundedRect(QRectF(16.0 * static_cast<qreal>(i), 0.5, 13, 6), 2, 2);
        const QColor fill = (bar < 0 || i > bar) ? Theme::controlHover : i == bar ? QColor(Qt::white) : lit;
        painter.fillPath(pip, fill);
    }
    // Pips are 13 wide at a pitch of 16, so the last ends 3 points short of 16 × bars. With four
    // bars the pips end at 61 and the dots begin at 69.
    const qreal dots = 16.0 * static_cast<qreal>(bars) - 3 + 8;
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(i == beat ? Theme::playhead : Theme::controlHover);
        painter.drawEllipse(QRectF(dots + 11.0 * i, 0, 7, 7));
    }
    painter.restore();
}

PlayedMark PlayedMark::of(const TimelineClip& clip, const DeckFace& face, double time, std::optional<double> pending,
                          qreal width) {
    PlayedMark mark;
    mark.onAir = face.onAir;
    const double start = ClipSpan::start(clip);
    const double span = clip.barDuration * static_cast<double>(ClipSpan::lengthBars(clip));
    if (!(span > 0)) return mark;  // a clip without length has no positions
    // Both ends count as inside here, so a jump to the exact end of the clip still gets its line.
    if (pending && start <= *pending && *pending <= start + span) mark.pendingX = width * (*pending - start) / span;
    double r = (time - start) / span;
    // A time outside the clip pins the mark to the nearer edge. NaN fails both comparisons, so
    // without its own test it would reach `x`.
    r = r <= 0 || std::isnan(r) ? 0 : r > 1 ? 1 : r;
    mark.x = width * r;
    return mark;
}

void PlayedMark::draw(QPainter& painter, const QSizeF& size) const {
    painter.save();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), 5, 5);
    // Trims the shade and the lines to the rounded corners, and cuts off the half of a line that
    // falls outside when it is centred on an edge.
    painter.setClipPath(shape);
    QColor played = Theme::well;
    played.setAlphaF(0.65f);
    painter.fillRect(QRectF(0, 0, x, size.height()), played);
    if (pendingX) painter.fillRect(QRectF(*pendingX - 1, 0, 2, size.height()), QColor::fromRgbF(1, 1, 1, 0.45f));
    if (onAir) painter.fillRect(QRectF(x - 1, 0, 2, size.height()), Qt::white);
    painter.restore();
}
