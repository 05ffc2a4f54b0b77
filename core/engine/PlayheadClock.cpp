/*
 * Turns the render thread's buffer reports into a playhead that other threads can read. Each
 * publication stores one whole anchor record, and a reader derives position and tempo from that
 * single copy. The writer also remembers where the next buffer should begin, which is how it tells
 * steady playing from a jump; ending a span wipes that memory along with the anchor.
 */
#include "engine/PlayheadClock.h"

#include "feed/HostTime.h"

static_assert(std::atomic<double>::is_always_lock_free, "the render thread must not lock");

PlayheadClock::PlayheadClock(double sampleRate) : sampleRate(sampleRate) {}

std::optional<PlayheadClock::Position> PlayheadClock::position() const {
    const auto reading = read();
    if (!reading) return std::nullopt;
    return reading->position;
}

std::optional<PlayheadClock::Reading> PlayheadClock::read() const {
    const Anchor anchor = anchor_.load();
    if (anchor.hostTicks == 0 || !(anchor.framesPerBeat > 0)) return std::nullopt;
    // The tempo comes from the anchor, not from the current setting: 48000 samples per second at
    // 24000 frames per beat give 2 beats per second.
    return Reading{{anchor.beat, HostTime::seconds(anchor.hostTicks), sampleRate / anchor.framesPerBeat},
                   anchor.span,
                   anchor.play,
                   anchor.jumped};
}

std::optional<PlayheadClock::Ending> PlayheadClock::ending() const {
    const End end = ending_.load();
    if (end.span == 0) return std::nullopt;
    return Ending{end.span, HostTime::seconds(end.hostTicks)};
}

void PlayheadClock::publish(std::int64_t frame, const AudioTimeStamp& timeStamp, std::optional<std::int64_t> next) {
    const double f = framesPerBeat();
    if (!timeStamp.hostTimeValid || !(f > 0)) {
        clearAnchor();
        return;
    }
    const double beat = static_cast<double>(frame) / f;
    // An empty continuation differs from any frame, so the first publication after an ending also
    // begins a span.
    if (continuation_ != frame) {
        ++span_;
        if (reached_) {
            jumped_ += beat - *reached_;
        } else {
            play_ = span_;
            jumped_ = 0;
        }
    }
    // The latency is added because the beat is heard that much later than the device's time stamp.
    anchor_.store({timeStamp.hostTime + HostTime::ticks(outputLatency()), beat, span_, f, play_, jumped_});
    continuation_ = next;
    reached_.reset();
    // Kept in beats at this tempo, so a later tempo does not look like a jump: frame 48000 at
    // 24000 per beat is beat 2, and going on from frame 24000 at 12000 per beat is beat 2 again,
    // adding 0.
    if (next) reached_ = static_cast<double>(*next) / f;
}

void PlayheadClock::end(const AudioTimeStamp& timeStamp) {
    const Anchor anchor = anchor_.load();
    if (anchor.hostTicks == 0) return;  // nothing plays: an earlier ending stands
    // Without a valid host time the empty record, span 0, makes ending() return nullopt.
    endAt(timeStamp.hostTimeValid ? End{anchor.span, timeStamp.hostTime + HostTime::ticks(outputLatency())} : End{});
}

void PlayheadClock::clearAnchor() { endAt({}); }

void PlayheadClock::endAt(End end) {
    // The ending first: a reader that finds no position then finds how the span ended.
    ending_.store(end);
    anchor_.store({});
    continuation_.reset();
    reached_.reset();
}

void PlayheadClock::setFramesPerBeat(double framesPerBeat) { framesPerBeat_.store(framesPerBeat, std::memory_order_release); }

double PlayheadClock::framesPerBeat() const { return framesPerBeat_.load(std::memory_order_acquire); }

void PlayheadClock::setOutputLatency(double seconds) { outputLatency_.store(seconds, std::memory_order_release); }

double PlayheadClock::outputLatency() const { return outputLatency_.load(std::memory_order_acquire); }
