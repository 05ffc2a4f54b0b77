/*
 * Draws the part of a track between its cues, and paints the widget from a short list of kept
 * pictures. setClip stores the clip and asks for a repaint only if its look changed; paintEvent
 * then fetches the picture for that clip, size and pixel ratio, and draw runs only when none is
 * kept. draw paints in layers, from the background through transition bands, waveform and section
 * strip to the deck-colour bars. The kept pictures are one static list shared by the overviews.
 */
#include "app/decks/DeckOverview.h"

#include "app/widgets/Theme.h"

#include <QImage>
#include <QPaintEvent>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

bool sameGrid(const TimelineClip& a, const TimelineClip& b) {
    // Two clips without analysis match; one with and one without do not.
    if (!a.analysis || !b.analysis) return !a.analysis && !b.analysis;
    return a.analysis->grid == b.analysis->grid;
}

// The mean level of one column's slice of a band, 0 outside the series.
double level(const std::vector<std::uint8_t>& band, double first, double end) {
    // Written as a negation so that a NaN `first` is turned away too, before the casts below.
    if (!(first >= 0) || !std::isfinite(end)) return 0;
    // A column covers at least one point, so columns narrower than a point repeat it instead of
    // dropping to 0: first 10 and end 10 read point 10. drawWaveform passes whole numbers, which
    // makes last - first the exact count of points summed.
    const double last = std::min(std::max(end, first + 1), static_cast<double>(band.size()));
    if (!(first < last)) return 0;
    double sum = 0;
    for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i) sum += band[i];
    return sum / (last - first);
}

// A deck builds its widgets again whenever the set tempo changes (its read-outs show the
// tempo), and the new overview must paint, although nothing on it depends on the tempo: a
// tempo knob turned by hand would draw the waveforms many times a second. The last pictures
// drawn are kept, whichever overview drew them, and a clip that draws alike at the same size
// is painted from its picture.
struct Picture {
    TimelineClip clip;
    QSize size;
    qreal ratio = 1;
    QImage image;
};
constexpr std::size_t keptPictures = 4;  // the two decks, and the two before a change

std::vector<Picture>& pictures() {
    static std::vector<Picture> kept;  // the newest last; main thread only
    return kept;
}

// What `DeckOverview::draw` reads of a clip is the same (the analysis is shared between the
// clips of an unchanged track).
bool drawsAlike(const TimelineClip& a, const TimelineClip& b) {
    // The bar duration takes no part, although sameLook compares it: a clip that differs only
    // there asks for a repaint but is served from its kept picture. Anything new that draw reads
    // from a clip has to be compared here, or an outdated picture would be shown.
    return a.placed == b.placed && a.next == b.next && a.isFirst == b.isFirst && a.lane == b.lane && a.analysis == b.analysis;
}

// The returned reference points into the kept list, so it holds only until the next call, which
// may move or erase entries.
const QImage& picture(const TimelineClip& clip, QSize size, qreal ratio) {
    std::vector<Picture>& kept = pictures();
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const Picture& p) {
        return p.size == size && p.ratio == ratio && drawsAlike(p.clip, clip);
    });
    if (found != kept.end()) {
        // Moves the match to the back, which leaves the least recently used picture at the front,
        // where the erase below takes it. With A B C D kept, a match on B leaves A C D B.
        std::rotate(found, found + 1, kept.end());
        return kept.back().image;
    }
    // The image is sized in device pixels, and its ratio lets draw keep working in widget points:
    // 200 × 50 points at ratio 2 become 400 × 100 pixels.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved into the list; a paint device
        // must outlast the painter active on it.
        QPainter painter(&image);
        DeckOverview::draw(painter, clip, QSizeF(size));
    }
    if (kept.size() == keptPictures) kept.erase(kept.begin());
    kept.push_back({clip, size, ratio, std::move(image)});
    return kept.back().image;
}

}  // namespace

DeckOverview::DeckOverview(QWidget* parent) : QWidget(parent) {
    // Without a clip paintEvent draws nothing, so the widget must not claim to cover its whole
    // area.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void DeckOverview::setClip(const TimelineClip& clip) {
    const bool same = clip_ && sameLook(*clip_, clip);
    // Stored even when no repaint follows, so that clip() and the next paint have the newest data.
    clip_ = clip;
    if (!same) update();
}

bool DeckOverview::sameLook(const TimelineClip& a, const TimelineClip& b) {
    return a.placed == b.placed && a.next == b.next && a.barDuration == b.barDuration && a.lane == b.lane && sameGrid(a, b);
}

std::vector<DeckOverview::Region> DeckOverview::transitionRegions(const TimelineClip& clip) {
    std::vector<Region> regions;
    const auto cueIn = static_cast<double>(clip.placed.cueInBar);
    const auto cueOut = static_cast<double>(clip.placed.cueOutBar);
    if (!clip.isFirst && clip.placed.overlapBars >= 1)
        regions.push_back({cueIn, cueIn + static_cast<double>(clip.placed.overlapBars)});
    // With cues at 8 and 40, an incoming overlap of 8 and an outgoing one of 4, the regions are 8
    // to 16 and 36 to 40.
    if (clip.next && clip.next->overlapBars > 0) regions.push_back({cueOut - static_cast<double>(clip.next->overlapBars), cueOut});
    return regions;
}

void DeckOverview::draw(QPainter& painter, const TimelineClip& clip, const QSizeF& size) {
    const qreal width = size.width();
    const qreal height = size.height();
    painter.fillRect(QRectF(0, 0, width, height), Theme::well);
    const auto span = static_cast<double>(clip.placed.cueOutBar - clip.placed.cueInBar);
    if (!(span > 0)) return;
    // Maps a track bar to points: with cues at 8 and 40 and a width of 320, bar 16 lies at 80. The
    // check above keeps the division from meeting a span of 0.
    const auto x = [&](double bar) { return (bar - static_cast<double>(clip.placed.cueInBar)) / span * width; };
    const std::vector<Region> regions = transitionRegions(clip);
    for (const Region& region : regions)
        painter.fillRect(QRectF(x(region.lower), 0, x(region.upper) - x(region.lower), height), QColor::fromRgbF(1, 1, 1, 0.07f));
    if (clip.analysis) {
        // Leaves 3 points free at the top for the transition bars and 2 at the bottom for the
        // section strip.
        drawWaveform(painter, *clip.analysis, clip, QRectF(0, 3, width, height - 5));
        for (const Section& section : clip.analysis->sections) {
            // Sections can reach past the cues. Clamping trims them to the canvas, and one wholly
            // outside ends up with x0 ≥ x1 and is skipped.
            const qreal x0 = std::max<qreal>(0, x(static_cast<double>(section.startBar)));
            const qreal x1 = std::min<qreal>(width, x(static_cast<double>(section.endBar)));
            if (x0 < x1) painter.fillRect(QRectF(x0, height - 2, x1 - x0, 2), Theme::color(section.phase));
        }
    }
    const QColor& deck = Theme::decks[clip.lane == 0 ? 0 : 1];
    for (const Region& region : regions) painter.fillRect(QRectF(x(region.lower), 0, x(region.upper) - x(region.lower), 3), deck);
}

void DeckOverview::drawWaveform(QPainter& painter, const TrackAnalysis& analysis, const TimelineClip& clip, const QRectF& area) {
    const Waveform& waveform = analysis.waveform;
    const double columnsWide = std::trunc(area.width());
    if (!(columnsWide >= 2) || waveform.low.empty()) return;
    // Capped before the cast, so that neither the conversion nor the doubled point count below
    // overflows an int.
    const auto columns = static_cast<int>(std::min(columnsWide, 1e6));
    const double bpm = analysis.grid.bpm;
    if (!(bpm > 0) || !std::isfinite(bpm)) return;
    const double secondsPerBar = analysis.grid.barDuration();
    const double t0 = analysis.grid.barStart(clip.placed.cueInBar);
    // Track seconds per column, from the analysed tempo and not the clip's own bar duration. 32
    // bars of 2 s over 320 columns give 0.2 s each.
    const double step = secondsPerBar * static_cast<double>(clip.placed.cueOutBar - clip.placed.cueInBar) / columns;
    const double p = waveform.pointsPerSecond;
    if (!std::isfinite(t0) || !std::isfinite(step) || !std::isfinite(p)) return;
    const qreal mid = area.center().y();
    const qreal half = area.height() / 2;

    struct Band {
        const std::vector<std::uint8_t>& series;
        QColor color;
        double scale;
    };
    // Later bands paint over earlier ones. Their smaller scales let them reach at most 0.72 and
    // 0.45 of the half height, so at equal levels the band beneath stays visible around them.
    const Band bands[] = {{waveform.low, Theme::waveLow, 1.0}, {waveform.mid, Theme::waveMid, 0.72}, {waveform.high, Theme::waveHigh, 0.45}};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Holds the whole outline: the upper edge from left to right in the first half, its mirror
    // image from right to left in the second, so the polygon closes without crossing itself.
    QPolygonF shape(2 * columns);
    for (const Band& band : bands) {
        for (int i = 0; i < columns; ++i) {
            // Both bounds use the same formula, so a column's end is the next column's first
            // point, and columns wider than a point neither skip nor share any.
            const double first = std::trunc(p * (t0 + step * i));
            const double end = std::trunc(p * (t0 + step * (i + 1)));
            const qreal y = mid - band.scale * half * level(band.series, first, end) / 255;
            shape[i] = QPointF(i, y);
            shape[2 * columns - 1 - i] = QPointF(i, 2 * mid - y);
        }
        painter.setBrush(band.color);
        painter.drawPolygon(shape);
    }
    painter.restore();
}

void DeckOverview::paintEvent(QPaintEvent*) {
    if (!clip_ || size().isEmpty()) return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture(*clip_, size(), devicePixelRatioF()));
}
