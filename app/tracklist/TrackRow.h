#pragma once

#include "app/document/Track.h"
#include "config/CamelotKey.h"
#include "config/FileUrl.h"
#include "config/Uuid.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// What one row of the track table shows of one track of the set: the track's tags, analysis
// and progress, its place in the set and the stretch the set tempo imposes on it. Made by the
// table model for every track whenever the set changes; a plain value that keeps only what
// the row draws, so two rows compare equal exactly when they look the same.
struct TrackRow {
    // The tempo cell: the stretch to the set tempo and the track's own tempo.
    struct Tempo {
        QString stretch;        // "+5.0%", empty when the stretch is below 0.05 % either way
        QString bpm;            // "120.0"
        bool highlighted = false;  // stretched by more than 6 % either way: both texts orange
        QString help;           // "Stretched +5.0% to the set tempo"
        bool operator==(const Tempo&) const = default;
    };
    // The status cell.
    enum class Symbol { none, hourglass, warning };
    struct Status {
        Symbol symbol = Symbol::none;
        QString help;
        bool operator==(const Status&) const = default;
    };

    Uuid id;
    FileUrl file;
    std::int64_t position = 0;  // shown in the "#" column: the index in the set plus one
    // The track bars this entry plays when its file is split into several entries.
    std::optional<std::pair<std::int64_t, std::int64_t>> part;
    bool isPlaying = false;
    bool wasPlayed = false;
    QString title;   // the tag title, else the file name without its extension
    QString artist;  // empty without one
    QString genre;
    std::optional<CamelotKey> key;         // of the tags, else of the analysis
    std::optional<std::int64_t> energy;    // of the tags, else of the analysis
    std::optional<Tempo> tempo;            // only for an analysed track
    QString time;                          // the analysed duration, else the header's, else empty
    std::optional<std::int64_t> rating;    // absent when the file's tags cannot take a rating
    Status status;

    TrackRow() = default;
    TrackRow(std::int64_t position, const Track& track, std::optional<std::pair<std::int64_t, std::int64_t>> part,
             double setBPM, bool isPlaying, bool wasPlayed);

    // The tempo cell of a track at `bpm` played at `setBPM`.
    static Tempo tempoCell(double bpm, double setBPM);
    // The rating a click on the stars gives: one more, and 0 from 3 on.
    static std::int64_t nextRating(std::int64_t rating);
    // "bars 16–48" for a split track's part; empty without a part.
    QString partText() const;
    // A track played before and not playing now is dimmed.
    double opacity() const { return wasPlayed && !isPlaying ? 0.4 : 1.0; }

    bool operator==(const TrackRow&) const = default;
};
