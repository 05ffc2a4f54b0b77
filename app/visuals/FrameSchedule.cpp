/*
 * Advances a due time by whole intervals, so a timer's rounding does not add up.
 */
#include "app/visuals/FrameSchedule.h"

double FrameSchedule::start(double now) {
    due_ = now + interval_;
    return interval_;
}

double FrameSchedule::next(double now) {
    due_ += interval_;
    if (due_ <= now) due_ = now + interval_;
    return due_ - now;
}
