#pragma once

#include "analysis/Phase.h"
#include "config/CamelotKey.h"

#include <QColor>
#include <QFont>

#include <array>

// The application's one look: every colour it draws with, as exact sRGB components, and the
// colour of a song phase and of a Camelot key. Canvases that paint themselves (the timeline,
// the waveform tiles, the deck canvases) and ordinary widgets take their colours from here.
// The constants are made once, on first use, and shared; read them on the main thread.
struct Theme {
    Theme() = delete;

    // Canvas colours.
    static const QColor background;     // the timeline's background, grips of transition bridges
    static const QColor ruler;          // the timeline's bar ruler
    static const QColor lane;           // the timeline's two lanes
    static const QColor clip;           // clip bodies and placeholder clips
    static const QColor selection;      // selected clips and the selected transition
    static const QColor text;           // clip headers, ruler labels, highlighted bridges
    static const QColor secondaryText;  // secondary labels, bridges not highlighted
    static const QColor waveLow;        // low band of waveforms, the set progress bar
    static const QColor waveMid;        // mid band of waveforms
    static const QColor waveHigh;       // high band of waveforms
    static const QColor kick;           // kick marks
    static const QColor playhead;       // the main playhead
    static const QColor monitor;        // everything about the monitor output
    static const QColor swapLow;        // band-swap markers and chips, by band
    static const QColor swapMid;
    static const QColor swapHigh;
    static const QColor swapOutline;    // outline of band-swap markers
    static const std::array<QColor, 2> deckColors;  // the two decks, one colour each
    static const QColor error;          // error texts drawn on canvases (the system red)

    // View colours.
    static const QColor window;         // the window's background, other dark surfaces
    static const QColor panel;          // panel backgrounds
    static const QColor mixer;          // the mixer strip
    static const QColor control;        // control backgrounds
    static const QColor controlHover;   // a control under the pointer
    static const QColor field;          // buttons and fields at rest
    static const QColor well;           // deck overview wells and placeholders
    static const QColor stripe;         // alternate rows of the track list
    static const QColor hairline;       // separators and splitters
    static const QColor accent;         // ratings, set labels, deck headers
    static const QColor tertiaryText;   // dimmed text, disabled icons
    static const QColor controlEdge;    // the boundary of standard controls (3:1 on every surface)
    static const QColor selectedFill;   // chosen rows and menu items, under text (4.5:1)
    static const QColor play;           // the mixer's play button
    static const std::array<QColor, 2> decks;  // deck badges and overviews, like deckColors

    // The colour of a song phase (alpha 1).
    static QColor color(Phase phase);
    // The colour of a key on the Camelot wheel (alpha 1). A number outside 1 to 12, which
    // only a damaged stored key can hold, wraps round the wheel like the key's pitch class.
    static QColor color(const CamelotKey& key);

    // The system font at `points` (device-independent pixels) and weight. Digits of the
    // application font are all one width, so numbers that change keep their place.
    static QFont font(qreal points, QFont::Weight weight = QFont::Normal);
};
