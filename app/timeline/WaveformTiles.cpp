#include "app/timeline/WaveformTiles.h"

#include "app/widgets/Theme.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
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
    // Up to 64 bitmaps wait for reuse, so a view of up to 112 tiles (a hundred clips zoomed
    // out) renders the ones the trim dropped without allocating.
    constexpr std::size_t spareLimit = 64;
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
        tiles.erase(found);
    }
    for (auto& [key, tile] : tiles) {
        if (spare.size() >= spareLimit) break;
        if (!tile.image.isNull()) spare.push_back(std::move(tile));
    }
    tiles = std::move(newest);
}

namespace {

int tilePixelHeight(const WaveformTiles::Look& look) {
    return std::max(1, static_cast<int>(std::ceil(look.height * look.scale)));
}

}  // namespace

WaveformTiles::Tile WaveformTiles::takeSpare(const Look& look) {
    const int height = tilePixelHeight(look);
    const auto found = std::find_if(spare.begin(), spare.end(), [&](const Tile& tile) { return tile.image.height() == height; });
    if (found == spare.end()) return {};
    Tile tile = std::move(*found);
    spare.erase(found);
    return tile;
}

WaveformTiles::Sums WaveformTiles::Sums::of(const Waveform& waveform) {
    Sums made;
    const std::vector<std::uint8_t>* bands[] = {&waveform.low, &waveform.mid, &waveform.high};
    for (std::size_t band = 0; band < 3; ++band) {
        const std::vector<std::uint8_t>& bytes = *bands[band];
        std::vector<std::uint16_t>& runs = made.runs[band];
        runs.assign((bytes.size() + run - 1) / run, 0);
        for (std::size_t i = 0; i < bytes.size(); ++i) runs[i / run] = static_cast<std::uint16_t>(runs[i / run] + bytes[i]);
    }
    return made;
}

const WaveformTiles::Sums& WaveformTiles::sumsOf(const std::shared_ptr<const TrackAnalysis>& analysis) {
    // Those of analyses gone are let go now and then, not on every frame.
    if (sums.size() > 2 * sumsKept + 64) {
        std::erase_if(sums, [](const auto& entry) { return entry.second.first.expired(); });
        sumsKept = sums.size();
    }
    auto found = sums.find(analysis.get());
    if (found == sums.end() || found->second.first.lock() != analysis)
        found = sums.insert_or_assign(analysis.get(), std::pair{std::weak_ptr<const TrackAnalysis>(analysis), Sums::of(analysis->waveform)})
                    .first;
    return found->second.second;
}

namespace {

// `color` laid over `pixel` (both premultiplied ARGB), rounded to the nearest step.
inline QRgb over(QRgb pixel, QRgb color, unsigned inverseAlpha) {
    const auto channel = [&](int shift) {
        const unsigned under = (pixel >> shift) & 0xff;
        const unsigned product = under * inverseAlpha + 128;
        return (((color >> shift) & 0xff) + ((product + (product >> 8)) >> 8)) << shift;
    };
    return channel(24) | channel(16) | channel(8) | channel(0);
}

}  // namespace

QImage WaveformTiles::render(const TrackAnalysis& analysis, const Look& look, int index) {
    QImage image = renderTile(analysis, look, index, Tile{}).image;
    if (image.isNull() || image.width() == tileWidth) return image;
    // The cache's tiles end where the waveform does; a whole tile is 512 columns.
    QImage whole(tileWidth, image.height(), QImage::Format_ARGB32_Premultiplied);
    if (whole.isNull()) return {};
    whole.fill(Qt::transparent);
    for (int row = 0; row < image.height(); ++row)
        std::memcpy(whole.scanLine(row), image.constScanLine(row), static_cast<std::size_t>(image.width()) * 4);
    if (look.colorSpace.isValid()) whole.setColorSpace(look.colorSpace);
    return whole;
}

WaveformTiles::Tile WaveformTiles::renderTile(const TrackAnalysis& analysis, const Look& look, int index, Tile reuse,
                                              const Sums* sums) {
    const int pixelHeight = tilePixelHeight(look);
    const Waveform& waveform = analysis.waveform;
    // Geometry in device pixels: the middle line on a whole pixel, bars of whole pixels.
    const int centre = static_cast<int>(nearest(look.scale * look.height / 2));
    const double reach = look.height / 2 - 6;
    const double secondsPerPixel = look.sourceSecondsPerPoint / look.scale;
    const double shift = look.phase / 64.0;
    const auto timeOf = [&](int column) {
        return look.firstDownbeat + secondsPerPixel * (static_cast<double>(index) * tileWidth + column - shift);
    };

    struct Band {
        const std::vector<std::uint8_t>& bytes;
        const QColor& color;
        double factor;
        const std::vector<std::uint16_t>* runs;
    };
    const Band bands[] = {{waveform.low, Theme::waveLow, 1.0, sums ? &sums->runs[0] : nullptr},
                          {waveform.mid, Theme::waveMid, 0.72, sums ? &sums->runs[1] : nullptr},
                          {waveform.high, Theme::waveHigh, 0.45, sums ? &sums->runs[2] : nullptr}};
    // The average of points [start, end) of a band: whole runs from their sums, the ends point
    // by point.
    const auto average = [](const Band& band, std::int64_t start, std::int64_t end) {
        std::uint64_t sum = 0;
        std::int64_t point = start;
        if (band.runs && end - start >= 2 * Sums::run) {
            const std::int64_t firstRun = (start + Sums::run - 1) / Sums::run;
            const std::int64_t endRun = end / Sums::run;
            for (; point < firstRun * Sums::run; ++point) sum += band.bytes[static_cast<std::size_t>(point)];
            for (std::int64_t run = firstRun; run < endRun; ++run) sum += (*band.runs)[static_cast<std::size_t>(run)];
            point = endRun * Sums::run;
        }
        for (; point < end; ++point) sum += band.bytes[static_cast<std::size_t>(point)];
        return static_cast<double>(sum) / static_cast<double>(end - start) / 255.0;
    };

    // Each column's three bar half-heights in device pixels, and the columns and rows the bars
    // reach.
    std::array<std::array<int, 3>, tileWidth> halves{};
    int firstColumn = tileWidth, endColumn = 0, top = pixelHeight, bottom = 0;
    const auto longest = static_cast<std::int64_t>(std::max({waveform.low.size(), waveform.mid.size(), waveform.high.size()}));
    for (int column = 0; column < tileWidth && reach > 0; ++column) {
        const double time = timeOf(column);
        // Floor, not truncation: a time just before the first point must not read point 0.
        const double first = std::floor(waveform.pointsPerSecond * time);
        // Past the last point of every band: so is every later column.
        if (first >= static_cast<double>(longest)) break;
        std::array<int, 3>& half = halves[static_cast<std::size_t>(column)];
        for (std::size_t band = 0; band < 3; ++band) {
            const auto count = static_cast<std::int64_t>(bands[band].bytes.size());
            if (!(first >= 0) || first >= static_cast<double>(count)) continue;
            const auto start = static_cast<std::int64_t>(first);
            const double last = std::floor(waveform.pointsPerSecond * (time + secondsPerPixel));
            const std::int64_t end =
                std::max(start + 1, last >= static_cast<double>(count) ? count : static_cast<std::int64_t>(last));
            const double level = average(bands[band], start, end);
            half[band] = std::max(0, static_cast<int>(nearest(look.scale * bands[band].factor * reach * level)));
        }
        const int widest = std::max({half[0], half[1], half[2]});
        const int from = std::max(0, centre - widest);
        const int to = std::min(pixelHeight, centre + widest);
        if (from >= to) continue;
        firstColumn = std::min(firstColumn, column);
        endColumn = column + 1;
        top = std::min(top, from);
        bottom = std::max(bottom, to);
    }

    Tile tile;
    tile.painted = firstColumn < endColumn ? QRect(firstColumn, top, endColumn - firstColumn, bottom - top) : QRect();
    const int width = std::max(1, endColumn);
    QImage& image = tile.image;
    // The part of the bitmap that may hold an old tile's bars.
    QRect old;
    if (!reuse.image.isNull() && reuse.image.isDetached() && reuse.image.width() >= width && reuse.image.width() <= tileWidth &&
        reuse.image.height() == pixelHeight && reuse.image.format() == QImage::Format_ARGB32_Premultiplied) {
        image = std::move(reuse.image);
        old = reuse.painted ? reuse.painted->intersected(image.rect()) : image.rect();
    } else {
        // Zeroed memory from calloc is transparent already, and the rows no bar reaches are
        // never written (a large calloc maps pages that stay untouched until used).
        const qsizetype stride = static_cast<qsizetype>(width) * 4;
        void* memory = std::calloc(static_cast<std::size_t>(pixelHeight), static_cast<std::size_t>(stride));
        if (memory == nullptr) return {};
        image = QImage(static_cast<uchar*>(memory), width, pixelHeight, stride, QImage::Format_ARGB32_Premultiplied,
                       [](void* data) { std::free(data); }, memory);
        if (image.isNull()) {
            std::free(memory);
            return {};
        }
    }
    const qsizetype stride = image.bytesPerLine();
    // Bars are whole device pixels centred on one row, so a pixel's colour depends only on
    // which bands cover it: the eight possible layerings are blended once, and the bars are
    // laid straight into the bitmap. Without antialiasing this is exactly what a painter
    // would fill, at a fraction of the cost.
    std::array<QRgb, 8> layered{};
    for (unsigned mask = 0; mask < 8; ++mask) {
        QRgb pixel = 0;
        for (unsigned band = 0; band < 3; ++band) {
            if ((mask & (1u << band)) == 0) continue;
            const QRgb color = qPremultiply((look.dimmed ? dimmedGrey(bands[band].color) : bands[band].color).rgba());
            pixel = over(pixel, color, 255 - qAlpha(color));
        }
        layered[mask] = pixel;
    }

    // Row by row over the new bars and whatever an old tile left, every pixel written once:
    // bitmaps of 2 KB rows are filled far faster along their rows than down their columns.
    const QRect region = *tile.painted | old;
    auto* const bits = image.bits();
    for (int row = region.top(); row <= region.bottom(); ++row) {
        auto* const line = reinterpret_cast<QRgb*>(bits + row * stride);
        if (row < top || row >= bottom) {
            std::fill(line + region.left(), line + region.right() + 1, QRgb{0});
            continue;
        }
        // Row r lies in a bar of half-height h when centre − h ≤ r < centre + h.
        const int offset = row < centre ? centre - row : row - centre + 1;
        for (int column = region.left(); column <= region.right(); ++column) {
            const std::array<int, 3>& half = halves[static_cast<std::size_t>(column)];
            const unsigned mask =
                (offset <= half[0] ? 1u : 0u) | (offset <= half[1] ? 2u : 0u) | (offset <= half[2] ? 4u : 0u);
            line[column] = layered[mask];
        }
    }
    // Tagged last: should tagging ever copy the pixels, the copy holds the finished tile.
    if (look.colorSpace.isValid()) image.setColorSpace(look.colorSpace);
    return tile;
}
