#pragma once

#include <functional>

class SetDocument;

// The playback moment that decides whether a live view needs a refresh: the position of the
// player the transport drives, the main player's position (both in set seconds) and whether
// the transport drives the monitor. Two moments are equal when both times are equal as
// floating-point numbers (so a time that is not a number never equals anything) and the
// flags are equal.
struct LiveMoment {
    double transportTime = 0;
    double mainTime = 0;
    bool monitorMode = false;

    bool operator==(const LiveMoment&) const = default;
};

// Returns the present moment; called on the main thread, on every tick, for every live view
// that has one, so it must be cheap. Empty: no producer, the views refresh on every tick.
using LiveMomentProducer = std::function<LiveMoment()>;

// The producer over a set document: reads its `transportTime`, `currentTime` and
// `monitorMode` at call time. A document that went away gives a moment whose times are not
// numbers, so the views keep refreshing (and show what a missing document shows).
LiveMomentProducer liveMoment(SetDocument& document);
