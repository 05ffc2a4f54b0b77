#pragma once

// One display frame as the timeline's per-frame step sees it: when the frame will be shown
// and what time it is now, both in seconds of the monotonic clock. The display link provides
// it; tests step frames by hand with their own clock.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    // When the frame being prepared will reach the screen.
    virtual double targetTimestamp() const = 0;
    // The current time.
    virtual double currentMediaTime() const = 0;
};
