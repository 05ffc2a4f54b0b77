#include "app/timeline/WaveformTiles.h"

#include "app/widgets/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

std::size_t WaveformTiles::KeyHash::operator()(const Key& key) const noexcept {
    std::size_t hash = std::hash<Uuid>{}(key.look.track);
    const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    mix(std::hash<double>{}(key.look.firstDownbeat));
    mix(std::hash<std::int64_t>{}(key.look.count));
    mix(std::hash<double>{}(key.look.sourceSecondsPerPoint));
    mix(std::hash<int>{}(key.look.phase));
    mix(std::hash<double>{}(key.look.height));
    mix(std::hash<double>{}(key.look.scale));
    mix(std::hash<bool>{}(key.look.dimmed));
    mix(std::hash<std::int64_t>{}(key.index));
    return hash;
}

// The three bands as centred columns, low under mid under high, each as tall as its level.
QImage WaveformTiles::render(const TrackAnalysis& analysis, const Look& look, std::int64_t index) {
    const int height = std::max(1, static_cast<int>(std::ceil(look.height * look.scale)));
    QImage image(512, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const Waveform& waveform = analysis.waveform;
    if (waveform.count() == 0 || waveform.pointsPerSecond <= 0) return image;
    QPainter painter(&image);
    const QColor colors[] = {Theme::waveLow, Theme::waveMid, Theme::waveHigh};
    const std::vector<std::uint8_t>* bands[] = {&waveform.low, &waveform.mid, &waveform.high};
    for (int j = 0; j < 512; ++j) {
        const double column = 512.0 * static_cast<double>(index) + j - look.phase / 64.0;
        const double time = look.firstDownbeat + column * look.sourceSecondsPerPoint / look.scale;
        const auto point = static_cast<std::int64_t>(std::floor(time * waveform.pointsPerSecond));
        if (point < 0 || point >= waveform.count()) continue;
        for (std::size_t band = 0; band < 3; ++band) {
            const auto& values = *bands[band];
            if (static_cast<std::size_t>(point) >= values.size()) continue;
            const double extent = values[static_cast<std::size_t>(point)] / 255.0 * height;
            QColor color = colors[band];
            if (look.dimmed) {
                const int grey = static_cast<int>(0.6 * qGray(color.rgb()));
                color = QColor(grey, grey, grey, color.alpha());
            }
            painter.fillRect(QRectF(j, (height - extent) / 2, 1, extent), color);
        }
    }
    return image;
}
