#include "engine/PlayheadClock.h"

#include "feed/HostTime.h"

static_assert(std::atomic<double>::is_always_lock_free, "the render thread must not lock");

PlayheadClock::PlayheadClock(double sampleRate) : sampleRate(sampleRate) {}

std::optional<PlayheadClock::Position> PlayheadClock::position() const {
    const Anchor anchor = loadAnchor();
    const double f = framesPerBeat();
    if (anchor.hostTicks == 0 || !(f > 0)) return std::nullopt;
    return Position{anchor.beat, HostTime::seconds(anchor.hostTicks), sampleRate / f};
}

void PlayheadClock::publish(std::int64_t frame, const AudioTimeStamp& timeStamp) {
    const double f = framesPerBeat();
    if (timeStamp.hostTimeValid && f > 0) {
        storeAnchor({timeStamp.hostTime + HostTime::ticks(outputLatency()), static_cast<double>(frame) / f});
    } else {
        storeAnchor({});
    }
}

void PlayheadClock::clearAnchor() { storeAnchor({}); }

void PlayheadClock::setFramesPerBeat(double framesPerBeat) { framesPerBeat_.store(framesPerBeat, std::memory_order_release); }

double PlayheadClock::framesPerBeat() const { return framesPerBeat_.load(std::memory_order_acquire); }

void PlayheadClock::setOutputLatency(double seconds) { outputLatency_.store(seconds, std::memory_order_release); }

double PlayheadClock::outputLatency() const { return outputLatency_.load(std::memory_order_acquire); }

void PlayheadClock::storeAnchor(Anchor anchor) { anchor_.store(anchor.hostTicks, anchor.beat); }

PlayheadClock::Anchor PlayheadClock::loadAnchor() const {
    const auto [hostTicks, beat] = anchor_.load();
    return {hostTicks, beat};
}
