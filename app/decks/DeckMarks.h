#pragma once

#include "app/decks/DeckFace.h"
#include "app/timeline/TimelineClip.h"

#include <QColor>
#include <QPainter>
#include <QSizeF>

#include <cstdint>
#include <optional>

// The deck's phrase pips: one pip per bar of the phrase, lit up to the bar playing, and four
// beat dots. A small value its live canvas compares on every refresh and redraws on a change.
struct PhrasePips {
    std::int64_t bar = -1;   // index of the bar playing within its phrase; −1 off air
    std::int64_t beat = -1;  // beat of the bar playing, 0 … 3; −1 off air
    bool isMixDue = false;   // the outgoing transition begins within one phrase

    bool operator==(const PhrasePips&) const = default;

    // The pips of the deck's clip and face at `time`; phrases start at the grid's offset.
    static PhrasePips of(const TimelineClip& clip, const DeckFace& face, double time, std::int64_t phraseBars);
    // 16 × bars + 45 points: the pips, an 8-point gap and the four dots.
    static qreal width(std::int64_t bars) { return 16.0 * static_cast<qreal>(bars) + 45; }
    static constexpr qreal height = 7;
    // Draws `bars` pips (played ones in `color`, or the accent while a mix is due) and the dots.
    void draw(QPainter& painter, std::int64_t bars, const QColor& color) const;
};

// The played position over a deck's overview: the played part darkened, a white line at the
// playhead on air, and a faint line where a queued jump lands inside the clip.
struct PlayedMark {
    qreal x = 0;                    // points, 0 … width
    bool onAir = false;
    std::optional<qreal> pendingX;  // points; absent when no jump lands inside the clip

    bool operator==(const PlayedMark&) const = default;

    // The mark of the clip at `time` with the queued jump `pending` (set seconds) over an
    // overview `width` points wide.
    static PlayedMark of(const TimelineClip& clip, const DeckFace& face, double time, std::optional<double> pending,
                         qreal width);
    void draw(QPainter& painter, const QSizeF& size) const;
};
