#pragma once

// The timeline's scroll position and zoom in bars: the set bar at the view's left edge and
// the points one bar takes on screen. The timeline reports it as it changes, the set
// document keeps the last one for the quit snapshot, and a saved one comes back once at start.
struct TimelinePosition {
    double originBar = 0;
    double pointsPerBar = 0;

    bool operator==(const TimelinePosition&) const = default;
};
