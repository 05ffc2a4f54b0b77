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
    return renderTile(analysis, look, index, Tile{}).image;
}

WaveformTiles::Tile WaveformTiles::renderTile(const TrackAnalysis& analysis, const Look& look, int index, Tile reuse) {
    const int pixelHeight = tilePixelHeight(look);
    constexpr qsizetype stride = tileWidth * 4;
    Tile tile;
    QImage& image = tile.image;
    // The part of the bitmap that may hold an old tile's bars.
    QRect old;
    if (!reuse.image.isNull() && reuse.image.isDetached() && reuse.image.width() == tileWidth &&
        reuse.image.height() == pixelHeight && reuse.image.format() == QImage::Format_ARGB32_Premultiplied &&
        reuse.image.bytesPerLine() == stride) {
        image = std::move(reuse.image);
        old = reuse.painted ? reuse.painted->intersected(image.rect()) : image.rect();
    } else {
        // Zeroed memory from calloc is transparent already, and the rows no bar reaches are
        // never written (a large calloc maps pages that stay untouched until used).
        void* memory = std::calloc(static_cast<std::size_t>(pixelHeight), stride);
        if (memory == nullptr) return {};
        image = QImage(static_cast<uchar*>(memory), tileWidth, pixelHeight, stride, QImage::Format_ARGB32_Premultiplied,
                       [](void* data) { std::free(data); }, memory);
        if (image.isNull()) {
            std::free(memory);
            return {};
        }
    }

    const Waveform& waveform = analysis.waveform;
    // Geometry in device pixels: the middle line on a whole pixel, bars of whole pixels.
    const int centre = static_cast<int>(nearest(look.scale * look.height / 2));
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

    // Each column's three bar half-heights in device pixels, and the columns and rows the bars
    // reach.
    std::array<std::array<int, 3>, tileWidth> halves{};
    int firstColumn = tileWidth, endColumn = 0, top = pixelHeight, bottom = 0;
    for (int column = 0; column < tileWidth && reach > 0; ++column) {
        const double time = look.firstDownbeat + secondsPerPixel * (static_cast<double>(index) * tileWidth + column - shift);
        std::array<int, 3>& half = halves[static_cast<std::size_t>(column)];
        for (std::size_t band = 0; band < 3; ++band) {
            const std::vector<std::uint8_t>& bytes = bands[band].bytes;
            const auto count = static_cast<std::int64_t>(bytes.size());
            // Floor, not truncation: a time just before the first point must not read point 0.
            const double first = std::floor(waveform.pointsPerSecond * time);
            if (!(first >= 0) || first >= static_cast<double>(count)) continue;
            const auto start = static_cast<std::int64_t>(first);
            const double last = std::floor(waveform.pointsPerSecond * (time + secondsPerPixel));
            const std::int64_t end =
                std::max(start + 1, last >= static_cast<double>(count) ? count : static_cast<std::int64_t>(last));
            std::uint64_t sum = 0;
            for (std::int64_t point = start; point < end; ++point) sum += bytes[static_cast<std::size_t>(point)];
            const double level = static_cast<double>(sum) / static_cast<double>(end - start) / 255.0;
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
    tile.painted = firstColumn < endColumn ? QRect(firstColumn, top, endColumn - firstColumn, bottom - top) : QRect();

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
