#pragma once

#include "analysis/TrackAnalysis.h"
#include "config/Uuid.h"

#include <QColorSpace>
#include <QImage>
#include <QRect>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The timeline's cache of waveform tile images, one per canvas, main thread only. A tile is
// 512 device pixels of one clip's three-band waveform at one zoom, height, pixel scale and
// sub-pixel phase; the canvas renders a missing tile, draws it and stores it with the current
// `frame`, and `beginFrame()` drops the tiles not drawn recently.
struct WaveformTiles {
    static constexpr int tileWidth = 512;

    // Everything that decides a tile's pixels except its position along the clip.
    struct Look {
        Uuid track;                         // the entry whose waveform is drawn
        double firstDownbeat = 0;           // track seconds at device column 0 of tile 0, before the phase
        std::int64_t count = 0;             // points of the waveform: a new analysis never reuses old tiles
        double sourceSecondsPerPoint = 0;   // track seconds per canvas point at this zoom and stretch
        int phase = 0;                      // 0 … 63: sub-pixel offset of the tile grid in 1/64 device pixel
        qreal height = 0;                   // points of the waveform area
        qreal scale = 1;                    // device pixels per point
        bool dimmed = false;                // the grey variant, for parts of a clip that are not heard
        QColorSpace colorSpace = QColorSpace(QColorSpace::SRgb);

        bool operator==(const Look&) const = default;
    };
    struct Key {
        Look look;
        int index = 0;  // tile i covers device columns i × 512 … i × 512 + 511
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Tile {
        QImage image;
        int lastUsed = 0;
        // The pixels that are not transparent lie inside; absent when not known (the whole
        // image). The canvas copies only these, and a reused bitmap clears only these.
        std::optional<QRect> painted;
    };

    // Sums of runs of `run` points of each band of one waveform: a column of a zoomed-out view
    // that averages thousands of points then costs a few dozen additions.
    struct Sums {
        static constexpr std::int64_t run = 64;
        std::array<std::vector<std::uint16_t>, 3> runs;  // low, mid, high
        static Sums of(const Waveform& waveform);
    };

    std::unordered_map<Key, Tile, KeyHash> tiles;
    int frame = 0;
    // Run sums by analysis, with the analysis they were made from (an analysis gone may leave
    // its address to another).
    std::unordered_map<const TrackAnalysis*, std::pair<std::weak_ptr<const TrackAnalysis>, Sums>> sums;
    std::size_t sumsKept = 0;  // how many there were after the last look for gone ones
    // Trimmed tiles, at most 64, for `renderTile` to draw new tiles into: a view that needs
    // more tiles than the cache keeps (a long set zoomed out) renders some in every full
    // redraw, and fresh bitmaps of this size cost the system a page fault per few rows.
    std::vector<Tile> spare;

    // Starts a painted strip: counts one frame, then, above 64 tiles, keeps the 48 drawn
    // most recently (the others go to `spare`).
    void beginFrame();
    // A spare tile whose bitmap has the height a tile of `look` has, taken out of `spare`; one
    // without an image when there is none.
    Tile takeSpare(const Look& look);
    // The run sums of `analysis`'s waveform, made on first need and kept while the analysis
    // lives.
    const Sums& sumsOf(const std::shared_ptr<const TrackAnalysis>& analysis);

    // A new tile 512 × max(1, ⌈height × scale⌉) device pixels, ARGB32 premultiplied in the
    // look's colour space: the low, mid and high bands as bars one device pixel wide about
    // the middle line; device column j shows track time firstDownbeat + (512 × index + j −
    // phase / 64) × sourceSecondsPerPoint / scale. Columns before the first point or after
    // the last stay transparent. A null image when it cannot be allocated.
    static QImage render(const TrackAnalysis& analysis, const Look& look, int index);
    // `render` as a tile with its painted part (`lastUsed` 0), whose bitmap ends after the last
    // column the waveform reaches (a whole track in a few columns of a zoomed-out view takes a
    // few columns, not 512). `reuse`, when its image has the tile's height and format, is at
    // least that wide and is not shared, has its painted part cleared and is drawn into instead
    // of a new bitmap. `sums`, the run sums of the analysis's waveform, speed up wide columns.
    static Tile renderTile(const TrackAnalysis& analysis, const Look& look, int index, Tile reuse,
                           const Sums* sums = nullptr);
};
