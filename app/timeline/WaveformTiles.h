#pragma once

#include "analysis/TrackAnalysis.h"
#include "config/Uuid.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

// The timeline's cache of waveform tile images, one per canvas: tiles 512 device pixels wide,
// keyed by everything that changes their pixels, stamped with the strip (`frame`) that last
// used them.
struct WaveformTiles {
    // Everything a tile's pixels depend on besides its index.
    struct Look {
        Uuid track;
        double firstDownbeat = 0;          // source seconds of track bar 0
        std::int64_t count = 0;            // waveform points
        double sourceSecondsPerPoint = 0;  // source seconds under one point of the screen
        int phase = 0;                     // the track start inside its device pixel, in 64ths
        qreal height = 0;                  // points
        qreal scale = 1;                   // device pixels per point
        bool dimmed = false;
        bool operator==(const Look&) const = default;
    };
    struct Key {
        Look look;
        std::int64_t index = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Tile {
        QImage image;
        int lastUsed = 0;
    };

    std::unordered_map<Key, Tile, KeyHash> tiles;
    int frame = 0;

    // Starts a painted strip: counts one frame.
    void beginFrame() { ++frame; }

    // A new tile of `look` 512 device pixels wide and ceil(height × scale) high (at least 1):
    // device column j shows the source time firstDownbeat + (512 × index + j − phase ÷ 64) ×
    // sourceSecondsPerPoint ÷ scale.
    static QImage render(const TrackAnalysis& analysis, const Look& look, std::int64_t index);
};
