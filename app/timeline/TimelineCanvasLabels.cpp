#include "app/timeline/TimelineCanvas.h"

void TimelineCanvas::drawCentered(QPainter&, const QString&, const QRectF&, const QColor&) {}

void TimelineCanvas::drawHeader(QPainter&, const TimelineClip&, const QRectF&) {}

std::vector<TimelineCanvas::Overlap> TimelineCanvas::overlaps(const TimelineClip&) {
    return {};
}

TimelineCanvas::SwapTag TimelineCanvas::swapTag(const SwapMarker&, const QRectF&) {
    return {};
}
