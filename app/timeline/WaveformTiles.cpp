#include "app/timeline/WaveformTiles.h"

#include "app/widgets/Theme.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Halves away from zero, as the tile geometry requires (std::round does exactly this).
double nearest(double value) {
    return std::round(value);
}

void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The grey a band takes in a dimmed tile: the colour's luminance (sRGB decoded to linear
// light, Rec. 709 weights) re-encoded with gamma 2.2, times 0.6, with the colour's own alpha.
QColor dimmedGrey(const QColor& color) {
    const auto linear = [](float component) {
        return component <= 0.04045f ? component / 12.92f : std::pow((component + 0.055f) / 1.055f, 2.4f);
    };
    const float luminance =
        0.2126f * linear(color.redF()) + 0.7152f * linear(color.greenF()) + 0.0722f * linear(color.blueF());
    const float level = 0.6f * std::pow(luminance, 1 / 2.2f);
    return QColor::fromRgbF(level, level, level, color.alphaF());
}

}  // namespace

std::size_t WaveformTiles::KeyHash::operator()(const Key& key) const noexcept {
    const Look& look = key.look;
    std::size_t seed = std::hash<Uuid>{}(look.track);
    combine(seed, std::hash<double>{}(look.firstDownbeat));
    combine(seed, std::hash<std::int64_t>{}(look.count));
    combine(seed, std::hash<double>{}(look.sourceSecondsPerPoint));
    combine(seed, std::hash<int>{}(look.phase));
    combine(seed, std::hash<double>{}(look.height));
    combine(seed, std::hash<double>{}(look.scale));
    combine(seed, std::hash<bool>{}(look.dimmed));
    // Equal colour spaces share primaries and transfer function, so these keep the hash
    // consistent with equality.
    combine(seed, std::hash<int>{}(static_cast<int>(look.colorSpace.primaries())));
    combine(seed, std::hash<int>{}(static_cast<int>(look.colorSpace.transferFunction())));
    combine(seed, std::hash<int>{}(key.index));
    return seed;
}

void WaveformTiles::beginFrame() {
    ++frame;
    constexpr std::size_t limit = 64;
    constexpr std::size_t kept = 48;
    if (tiles.size() <= limit) return;
    std::vector<std::pair<int, const Key*>> order;
    order.reserve(tiles.size());
    for (const auto& [key, tile] : tiles) order.emplace_back(tile.lastUsed, &key);
    std::nth_element(order.begin(), order.begin() + kept - 1, order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    decltype(tiles) newest;
    newest.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const auto found = tiles.find(*order[i].second);
        newest.emplace(found->first, std::move(found->second));
    }
    tiles = std::move(newest);
}

QImage WaveformTiles::render(const TrackAnalysis& analysis, const Look& look, int index) {
    const int pixelHeight = std::max(1, static_cast<int>(std::ceil(look.height * look.scale)));
    QImage image(tileWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    if (look.colorSpace.isValid()) image.setColorSpace(look.colorSpace);
    image.fill(Qt::transparent);

    const Waveform& waveform = analysis.waveform;
    // Geometry in device pixels: the middle line on a whole pixel, bars of whole pixels.
    const double middle = nearest(look.scale * look.height / 2);
    const double reach = look.height / 2 - 6;
    const double secondsPerPixel = look.sourceSecondsPerPoint / look.scale;
    const double shift = look.phase / 64.0;

    struct Band {
        const std::vector<std::uint8_t>& bytes;
        const QColor& color;
        double factor;
    };
    const Band bands[] = {{waveform.low, Theme::waveLow, 1.0}, {waveform.mid, Theme::waveMid, 0.72},
                          {waveform.high, Theme::waveHigh, 0.45}};

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    std::vector<QRect> bars;
    bars.reserve(tileWidth);
    for (const Band& band : bands) {
        const auto count = static_cast<std::int64_t>(band.bytes.size());
        if (count == 0 || reach <= 0) continue;
        bars.clear();
        for (int column = 0; column < tileWidth; ++column) {
            const double time =
                look.firstDownbeat + secondsPerPixel * (static_cast<double>(index) * tileWidth + column - shift);
            // Floor, not truncation: a time just before the first point must not read point 0.
            const double first = std::floor(waveform.pointsPerSecond * time);
            if (!(first >= 0) || first >= static_cast<double>(count)) continue;
            const auto start = static_cast<std::int64_t>(first);
            const double last = std::floor(waveform.pointsPerSecond * (time + secondsPerPixel));
            const std::int64_t end =
                std::min(count, std::max(start + 1, last >= static_cast<double>(count) ? count : static_cast<std::int64_t>(last)));
            if (end - start <= 0) continue;
            std::uint64_t sum = 0;
            for (std::int64_t point = start; point < end; ++point) sum += band.bytes[static_cast<std::size_t>(point)];
            const double level = static_cast<double>(sum) / static_cast<double>(end - start) / 255.0;
            const double half = nearest(look.scale * band.factor * reach * level);
            if (half <= 0) continue;
            bars.emplace_back(column, static_cast<int>(middle - half), 1, static_cast<int>(2 * half));
        }
        if (bars.empty()) continue;
        painter.setBrush(look.dimmed ? dimmedGrey(band.color) : band.color);
        painter.drawRects(bars.data(), static_cast<int>(bars.size()));
    }
    return image;
}
