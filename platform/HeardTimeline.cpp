/*
 * Turns each reading or estimate into the origin it implies, host time minus frame / rate, and
 * decides whether that replaces the one held; `heardAt` reverses the sum.
 */
#include "platform/HeardTimeline.h"

#include <algorithm>
#include <cmath>

HeardTimeline::HeardTimeline(double rate) : rate_(rate) {}

std::optional<double> HeardTimeline::heardAt(double frame) const {
    if (!origin_) return std::nullopt;
    return *origin_ + frame / rate_;
}

void HeardTimeline::read(double frame, double at) {
    const double origin = at - frame / rate_;
    if (!std::isfinite(origin)) return;
    if (!origin_ || provisional_) {
        origin_ = origin;
        provisional_ = false;
        lastReading_.reset();
        return;
    }
    if (std::abs(origin - *origin_) <= steadySeconds) {
        lastReading_.reset();
        return;
    }
    // With the origin at 10.000, a reading implying 10.020 is only remembered; if the next implies
    // 10.021, within 0.0015 of it, the origin becomes 10.020.
    if (lastReading_ && std::abs(origin - *lastReading_) <= steadySeconds) {
        origin_ = std::min(origin, *lastReading_);
        lastReading_.reset();
        return;
    }
    lastReading_ = origin;
}

void HeardTimeline::guess(double frame, double at) {
    if (origin_ || !std::isfinite(at - frame / rate_)) return;
    origin_ = at - frame / rate_;
    provisional_ = true;
}

void HeardTimeline::ranDry(double frame, double now, double latency) {
    const double earliest = now + latency - frame / rate_;
    // Only ever moves the origin later: frame 48000 at rate 48000, now 5 and latency 0.1 give 4.1,
    // so 4.0 moves there but 4.2 stays.
    if (std::isfinite(earliest) && (!origin_ || *origin_ < earliest)) origin_ = earliest;
    provisional_ = true;
    lastReading_.reset();
}

void HeardTimeline::reset() {
    origin_.reset();
    provisional_ = false;
    lastReading_.reset();
}
