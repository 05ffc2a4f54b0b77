#pragma once

#include "visuals-core/LineMoment.h"
#include "visuals-core/RouteSignals.h"
#include "visuals-core/SignalFollower.h"

// The signal drive of a scene: four followers smooth the moment's band loudness and kick
// pulse into the signals that push routes use, and count the beat steps that walking routes
// take. Every scene (lines, terrain, universe) owns one and calls `follow` once a frame.
struct RouteDrive {
    SignalFollower low{0.15, 0.5};
    SignalFollower mid{0.1, 0.4};
    SignalFollower high{0.04, 0.25};
    SignalFollower push{0.08, 0.08};

    struct Result {
        RouteSignals signals;  // the followers' values after this frame
        RouteSignals steps;    // beat steps of this frame per source
        bool operator==(const Result&) const = default;
    };

    // Steps the followers towards `moment`'s pulse and loudness over `seconds` and counts
    // beats = seconds × bpm / 60 while the moment sounds (0 otherwise). The steps are each
    // follower's value × beats, the kick's divided by `LineMoment::pulsePerBeat` so that a
    // pulse peaking at 1 every beat gives about one step a beat. A frame of 0 seconds or less
    // moves no follower and gives steps of 0.
    Result follow(const LineMoment& moment, double seconds);

    bool operator==(const RouteDrive&) const = default;
};
