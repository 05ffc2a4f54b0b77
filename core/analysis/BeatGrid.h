#pragma once

#include "config/JsonCoding.h"
#include "platform/BinaryPropertyList.h"

#include <cstdint>

// The tempo and bar grid of one track: where its first downbeat lies and how long its beats
// and bars (of four beats) last. Track bars count from the first downbeat (bar 0); the bar
// before it is bar -1. Built by the beat tracker, read by the planner and carried to the
// engine inside placed entries. A plain value.
struct BeatGrid {
    double bpm = 0;                       // beats per minute
    double firstDownbeat = 0;             // seconds from the start of the file to track bar 0
    std::int64_t phraseOffsetBars = 0;    // phrases start at bars phraseOffsetBars + k × phrase length
    double confidence = 0;                // of the tempo estimate, 0 to 1

    // 60 / bpm seconds.
    double beatDuration() const { return 60 / bpm; }
    // (60 / bpm) × 4 seconds.
    double barDuration() const { return (60 / bpm) * 4; }
    // The track time in seconds of track bar `trackBar` (fractional, may be negative):
    // firstDownbeat + barDuration × trackBar, in exactly that order of operations. Every
    // place that turns track bars into track seconds (the analysis, the planner, the renderer
    // and the views) goes through here, so a bar starts at the same sample everywhere.
    double time(double trackBar) const { return firstDownbeat + barDuration() * trackBar; }
    // Start time in seconds of whole track bar `bar`: time(bar).
    double barStart(std::int64_t bar) const { return time(static_cast<double>(bar)); }

    bool operator==(const BeatGrid&) const = default;
};

// {"bpm", "firstDownbeat", "phraseOffsetBars", "confidence"}, all required; unknown keys are
// ignored.
void to_json(Json& json, const BeatGrid& grid);
void from_json(const Json& json, BeatGrid& grid);

// The same keys in a property-list dictionary (reals and an integer).
BinaryPropertyList::Value toPropertyList(const BeatGrid& grid);
void fromPropertyList(const BinaryPropertyList::Value& value, BeatGrid& grid);
