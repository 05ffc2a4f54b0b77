/*
 * Drives, compresses and limits a stereo signal in place, one frame at a time. For each frame,
 * process glides its parameters, takes a bus gain from the high-passed input and works out the
 * gain that would bring the driven peak down to the ceiling. The lowest such gain in the
 * look-ahead window is smoothed and applied to the audio from latencyFrames earlier, so the gain
 * is already down when a peak comes out. Both channels share one gain, and all state runs on
 * between blocks.
 */
#include "engine/Compressor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The share of a distance still left after one frame; after `seconds`, about 37% is left. At 44100
// Hz, 0.02 s is 882 frames and gives about 0.99887.
double onePole(double sampleRate, double seconds) { return std::exp(-1.0 / (sampleRate * seconds)); }

Compressor::HighPass detectorHighPass(double sampleRate) {
    const double w = 2 * M_PI * 150 / sampleRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + alpha;
    Compressor::HighPass filter;
    filter.b0 = static_cast<float>((1 + c) / 2 / a0);
    filter.b1 = static_cast<float>(-(1 + c) / a0);
    filter.a1 = static_cast<float>(-2 * c / a0);
    filter.a2 = static_cast<float>((1 - alpha) / a0);
    return filter;
}

// One glide step; ends exactly on the target once close enough or no longer moving.
float glide(float value, float target, float coefficient) {
    const float next = target + coefficient * (value - target);
    // Rounding could otherwise stall the value just short of the target, and busGain skips its
    // level calculation only when busSlope or antiPumping is exactly 0.
    if (std::fabs(next - target) < 0.000001f || next == value) return target;
    return next;
}

}  // namespace

float Compressor::HighPass::process(float x) {
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b0 * x - a2 * y;
    return y;
}

Compressor::Compressor(double sampleRate)
    : lookahead(std::max<std::int64_t>(std::llround(sampleRate * 0.0015), 1)),
      releaseCoefficient(static_cast<float>(onePole(sampleRate, 0.15))),
      holdAttackCoefficient(onePole(sampleRate, 0.08)),
      holdReleaseCoefficient(onePole(sampleRate, 1.5)),
      driveGlide(static_cast<float>(onePole(sampleRate, 0.02))),
      detectorLeft(detectorHighPass(sampleRate)),
      detectorRight(detectorHighPass(sampleRate)),
      detectorCoefficient(static_cast<float>(onePole(sampleRate, 0.05))),
      busAttack(static_cast<float>(onePole(sampleRate, 0.03))),
      busRelease(static_cast<float>(onePole(sampleRate, 0.4))) {
    if (!(sampleRate > 0)) std::abort();
    latencyFrames = lookahead - 1;
    // One place more than the window, because process adds the new entry before it drops an
    // expired one.
    minimumValues_.assign(static_cast<size_t>(lookahead + 1), 0.0f);
    minimumFrames_.assign(static_cast<size_t>(lookahead + 1), 0);
    box_.assign(static_cast<size_t>(lookahead), 1.0f);
    boxSum_ = static_cast<double>(lookahead);
    const size_t delaySize = static_cast<size_t>(std::max<std::int64_t>(latencyFrames, 1));
    delayedLeft_.assign(delaySize, 0.0f);
    delayedRight_.assign(delaySize, 0.0f);
    delayedDrive_.assign(delaySize, 1.0f);
}

void Compressor::setAmount(float amount, bool antiPumpingOn) {
    // Amount 1 gives 12 dB of drive, a factor of about 3.98, and a 2.5:1 ratio, which is a slope
    // of 0.6; amount 0 gives factor 1 and slope 0.
    targetDrive = std::pow(10.0f, amount * 12.0f / 20.0f);
    targetBusSlope = 1.0f - 1.0f / (1.5f * amount + 1.0f);
    targetAntiPumping = antiPumpingOn ? 1.0f : 0.0f;
}

void Compressor::process(float* left, float* right, std::int64_t frames) {
    const std::int64_t queueSize = lookahead + 1;
    for (std::int64_t i = 0; i < frames; ++i) {
        const float l = left[i];
        const float r = right[i];
        drive = glide(drive, targetDrive, driveGlide);
        busSlope = glide(busSlope, targetBusSlope, driveGlide);
        antiPumping = glide(antiPumping, targetAntiPumping, driveGlide);

        const float bus = busGain(l, r);
        const float peak = drive * bus * std::max(std::fabs(l), std::fabs(r));
        const float want = peak > ceiling ? ceiling / peak : 1.0f;

        // Sliding minimum over the last `lookahead` frames.
        while (minimumCount_ > 0) {
            const std::int64_t back = (minimumHead_ + minimumCount_ - 1) % queueSize;
            // An older value that is not lower can never be the minimum again, because the new one
            // outlasts it.
            if (want <= minimumValues_[static_cast<size_t>(back)]) --minimumCount_;
            else break;
        }
        const std::int64_t slot = (minimumHead_ + minimumCount_) % queueSize;
        minimumValues_[static_cast<size_t>(slot)] = want;
        minimumFrames_[static_cast<size_t>(slot)] = frame_;
        ++minimumCount_;
        // The entry just added is always inside the window, so the queue is not empty when its
        // head is read below.
        while (minimumCount_ > 0 && minimumFrames_[static_cast<size_t>(minimumHead_)] <= frame_ - lookahead) {
            minimumHead_ = (minimumHead_ + 1) % queueSize;
            --minimumCount_;
        }
        ++frame_;
        const float minimum = minimumValues_[static_cast<size_t>(minimumHead_)];

        const float gain = smoothed(minimum);
        // The drive and bus gain travel with their frame, because the wanted gain was worked out
        // for that pairing.
        const Delayed d = delayed(l, r, drive * bus);
        left[i] = std::clamp(d.left * d.drive * gain, -ceiling, ceiling);
        right[i] = std::clamp(d.right * d.drive * gain, -ceiling, ceiling);
    }
}

float Compressor::busGain(float left, float right) {
    const float yl = detectorLeft.process(left);
    const float yr = detectorRight.process(right);
    const float p = (yl * yl + yr * yr) / 2;
    detectorPower = p + detectorCoefficient * (detectorPower - p);

    float target = 0;
    if (busSlope > 0 && antiPumping > 0) {
        // Decibels above a -18 dB threshold; the floor keeps silence from reaching log10(0).
        const float over = 10.0f * std::log10(std::max(detectorPower, 1e-12f)) + 18.0f;
        float reduction;
        // The 6 dB soft knee joins both straight parts: at over = 3 it gives busSlope × 36 / 12,
        // equal to busSlope × 3, and at -3 it gives 0.
        if (over <= -3) reduction = 0;
        else if (over >= 3) reduction = busSlope * over;
        else reduction = busSlope * (over + 3) * (over + 3) / 12;
        target = antiPumping * reduction;
    }
    const float k = busReductionDb < target ? busAttack : busRelease;
    float next = target + k * (busReductionDb - target);
    if (std::fabs(next - target) < 0.000001f || next == busReductionDb) next = target;
    busReductionDb = next;
    return busReductionDb == 0 ? 1.0f : std::pow(10.0f, -busReductionDb / 20.0f);
}

// The released gain drops at once and recovers slowly; anti-pumping blends in a held gain that
// recovers more slowly still. Neither lets `y` exceed `minimum`, and each value in the moving
// average covers the frame now leaving the delay, so the average is low enough for that frame's
// peak.
float Compressor::smoothed(float minimum) {
    const float released = minimum < releasedGain_ ? minimum : minimum + (releasedGain_ - minimum) * releaseCoefficient;
    releasedGain_ = released;
    const double k = heldGain_ > released ? holdAttackCoefficient : holdReleaseCoefficient;
    heldGain_ = released + k * (heldGain_ - released);
    const float y = released + antiPumping * (std::min(released, static_cast<float>(heldGain_)) - released);
    boxSum_ += static_cast<double>(y) - static_cast<double>(box_[static_cast<size_t>(boxPosition_)]);
    box_[static_cast<size_t>(boxPosition_)] = y;
    boxPosition_ = (boxPosition_ + 1) % lookahead;
    return static_cast<float>(boxSum_ / static_cast<double>(lookahead));
}

Compressor::Delayed Compressor::delayed(float left, float right, float driveGain) {
    // With no latency there is nothing to delay, and the modulo below would divide by zero.
    if (latencyFrames <= 0) return {left, right, driveGain};
    const size_t at = static_cast<size_t>(delayPosition_);
    const Delayed out{delayedLeft_[at], delayedRight_[at], delayedDrive_[at]};
    delayedLeft_[at] = left;
    delayedRight_[at] = right;
    delayedDrive_[at] = driveGain;
    delayPosition_ = (delayPosition_ + 1) % latencyFrames;
    return out;
}
