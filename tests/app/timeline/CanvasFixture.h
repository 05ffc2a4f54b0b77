#pragma once

#include "app/timeline/TimelineCanvas.h"
#include "config/FileUrl.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace CanvasFixture {

// A canvas whose backing scale the test chooses (the real one follows its window).
class TestCanvas : public TimelineCanvas {
public:
    qreal scale = 1;

protected:
    qreal backingScale() const override { return scale; }
};

// One track of a set: its length in bars and the overlap with the track before it.
struct Track {
    std::int64_t lengthBars = 32;
    std::int64_t overlapBars = 0;
};

// Clips placed one after the other as the planner places them, lanes alternating.
inline std::vector<TimelineClip> clips(const std::vector<Track>& tracks, double barDuration = 2) {
    std::vector<TimelineClip> result;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::int64_t overlap = i == 0 ? 0 : tracks[i].overlapBars;
        if (i > 0) start += tracks[i - 1].lengthBars - overlap;
        TimelineClip clip;
        clip.placed = PlacedEntry(Uuid::random(), FileUrl::fromPath("/music/track" + std::to_string(i) + ".flac"), start, 0,
                                  tracks[i].lengthBars, overlap, Swaps{}, {}, 0, 0, tracks[i].lengthBars, std::nullopt);
        clip.barDuration = barDuration;
        clip.isFirst = i == 0;
        clip.lane = static_cast<int>(i % 2);
        result.push_back(clip);
    }
    for (std::size_t i = 0; i + 1 < result.size(); ++i) result[i].next = result[i + 1].placed;
    return result;
}

// An analysis of a track of `bars` bars at the set tempo (one track bar lasts `barDuration`
// seconds): first downbeat at 0, a waveform of 10 full-scale points per second, no sections
// and no kicks unless the test adds them.
inline std::shared_ptr<TrackAnalysis> analysis(std::int64_t bars, double barDuration = 2) {
    auto result = std::make_shared<TrackAnalysis>();
    result->grid.bpm = 240 / barDuration;
    result->duration = static_cast<double>(bars) * barDuration;
    result->waveform.pointsPerSecond = 10;
    const auto points = static_cast<std::size_t>(result->duration * 10);
    result->waveform.low.assign(points, 255);
    result->waveform.mid.assign(points, 255);
    result->waveform.high.assign(points, 255);
    return result;
}

// The colour of `top` drawn at `alpha` over `bottom`, as 8-bit components.
inline QColor over(const QColor& top, qreal alpha, const QColor& bottom) {
    const auto mix = [&](qreal t, qreal b) { return t * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())), static_cast<float>(mix(top.greenF(), bottom.greenF())),
                            static_cast<float>(mix(top.blueF(), bottom.blueF())));
}

// A pixel within 2/255 of a colour in each of red, green and blue.
inline ::testing::AssertionResult near(QRgb actual, const QColor& expected) {
    const QColor a = QColor::fromRgba(actual);
    if (std::abs(a.red() - expected.red()) <= 2 && std::abs(a.green() - expected.green()) <= 2 &&
        std::abs(a.blue() - expected.blue()) <= 2) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << a.name().toStdString() << " is not " << expected.name().toStdString();
}

// The canvas as it appears on a screen of its scale.
inline QImage render(TestCanvas& canvas) {
    QImage image(static_cast<int>(std::ceil(canvas.width() * canvas.scale)),
                 static_cast<int>(std::ceil(canvas.height() * canvas.scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(canvas.scale);
    image.fill(Qt::black);
    QPainter painter(&image);
    canvas.paint(painter, QRectF(canvas.QWidget::rect()));
    return image;
}

// A display frame stepped by hand: shown at `target`, prepared at `media`.
struct ManualFrameClock : FrameClock {
    double target = 0;
    double media = 0;
    double targetTimestamp() const override { return target; }
    double currentMediaTime() const override { return media; }
};

}  // namespace CanvasFixture
