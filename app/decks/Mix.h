#pragma once

#include "app/timeline/TimelineClip.h"

#include <QString>

#include <optional>
#include <vector>

// Where the set's running transition stands at one moment of set time, as the mixer strip's
// crossfader shows it: the crossfader position between the two lanes, where the lows swap,
// and the two short labels under it. A pure value computed from the set's clips; equal
// values draw the same.
struct Mix {
    double position = 0;          // 0 = wholly the lane-0 side, 1 = wholly the lane-1 side
    std::optional<double> swap;   // where the running transition's lows swap, on the same scale
    bool isMixing = false;        // a transition between two clips runs
    QString progress;             // the transition's bar count, the time to the next one, or empty
    QString detail;               // the countdown to the low swap, or empty

    bool operator==(const Mix&) const = default;

    Mix() = default;
    // The mix at `time` (set seconds) over `clips`, the set's clips in set order. Pure.
    Mix(const std::vector<TimelineClip>& clips, double time);

    // A clip's start and end (exclusive) in set seconds, and whether it plays at `time`.
    static double startTime(const TimelineClip& clip);
    static double endTime(const TimelineClip& clip);
    static bool plays(const TimelineClip& clip, double time);
};
