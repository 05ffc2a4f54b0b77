#pragma once

// When the next frame of the visuals is due: every `interval` seconds from the start, so the
// millisecond timer that waits for it keeps the rate on average (60 frames a second from
// waits of 16 and 17 ms). A frame late by a whole interval or more starts the count anew, so
// late frames are dropped rather than drawn in a burst. Seconds on any steady clock.
class FrameSchedule {
public:
    explicit FrameSchedule(double interval) : interval_(interval) {}

    // The seconds from `now` to the first frame.
    double start(double now);
    // After a frame drawn at `now`: the seconds from `now` to the next one.
    double next(double now);

    double interval() const { return interval_; }

private:
    double interval_;
    double due_ = 0;
};
