#include "platform/TimeStretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

// Rubber Band in real-time mode stands behind the flat interface. Real-time mode balances
// input and output only on average and needs its own tempo; the adapter therefore
//  - derives the tempo from the caller's exact frame accounting (frames in per frames out since
//    the last tempo change) and sets the library's ratio only when that tempo changes: held at
//    one ratio, the library keeps its output within a fraction of a millisecond of the input
//    over any length of play, while a ratio touched on every call drifts (see `follow`);
//  - primes each seek with `reserveFrames` of input beyond the target, so the library's bursty
//    output never leaves a request short;
//  - keeps the output it has not handed out in a ring, and should the ring ever run dry, owes
//    the missing frames and drops them when they arrive, so alignment survives an underrun.

namespace {

using RubberBand::RubberBandStretcher;

constexpr std::int32_t reserveFrames = 4096;     // input beyond the seek target (input latency)
constexpr std::int32_t preRollFrames = 8192;     // real audio before the target, covering any start pad
constexpr std::int32_t maxFeedFrames = 2048;     // largest single feed into the library
constexpr std::int32_t ringFrames = 1 << 17;     // output not yet handed out

// Where the library puts a beat, against where its start delay says it should be: output frames
// late (negative: early), by time ratio 0.5, 0.55, ... 2.0, for the engine and options below.
// The start delay it reports does not depend on the ratio, but away from ratio 1 its transients
// land on its own hop grid, on average this far off; within a ratio the spread around the
// average is a fraction of the hop ((ratio - 1) × input hop, at most ±1.2 ms from 0.5 to 2).
// Measured with click tracks whose clicks fall at every position against that hop (the centre
// of the spread, so the worst click is as close as it can get); between two ratios of the
// table the offset is interpolated linearly, outside it the end values hold.
constexpr double offsetFirstRatio = 0.5;
constexpr double offsetRatioStep = 0.05;
constexpr double beatOffsetFrames[] = {
    4.5,    7.4,    19.2,   26.5,   24.0,   15.6,   16.7,   11.8,   7.9,    8.5,      // 0.50-0.95
    0.0,    -10.8,  -19.3,  -29.5,  -34.2,  -52.1,  -63.0,  -83.9,  -93.9,  -114.2,   // 1.00-1.45
    -129.8, -135.1, -162.6, -173.5, -175.8, -201.4, -206.4, -220.0, -233.5, -260.3,   // 1.50-1.95
    -267.5,                                                                           // 2.00
};

// The finer (R3) engine: clearly better transients than the faster one, and it places
// stretched clicks closest to the grid (within about 0.4 ms where the faster engine's options
// wander up to 0.6-1.4 ms). The pitch never changes, so no pitch-consistency mode: it would
// keep a resampler in the path for nothing, at a sixth more processing time.
RubberBandStretcher::Options stretchOptions() {
    return RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
           RubberBandStretcher::OptionChannelsTogether;
}

// Output frames to add to the start delay so that beats land on the grid at this rate.
std::int32_t beatOffset(double playbackRate) {
    if (!(playbackRate > 0)) return 0;
    const double ratio = 1.0 / playbackRate;
    if (ratio == 1.0) return 0;  // no stretch, no hop grid to land on
    constexpr std::size_t last = std::size(beatOffsetFrames) - 1;
    const double at = std::clamp((ratio - offsetFirstRatio) / offsetRatioStep, 0.0, static_cast<double>(last));
    const auto below = std::min(static_cast<std::size_t>(at), last - 1);
    const double fraction = at - static_cast<double>(below);
    return static_cast<std::int32_t>(
        std::lround(beatOffsetFrames[below] + fraction * (beatOffsetFrames[below + 1] - beatOffsetFrames[below])));
}

}  // namespace

struct TimeStretchState {
    std::unique_ptr<RubberBandStretcher> stretcher;
    std::int32_t channels = 0;
    std::vector<std::vector<float>> ring;     // per channel, ringFrames
    std::int64_t ringRead = 0;
    std::int64_t ringCount = 0;
    std::vector<std::vector<float>> retrieved;  // per channel scratch for retrieve
    std::vector<float*> retrievedPointers;
    std::vector<float> zeros;
    std::vector<const float*> zeroPointers;
    std::vector<const float*> feedPointers;
    std::vector<const float*> seekPointers;
    std::int64_t owed = 0;                    // frames to drop on arrival after an underrun
    std::int32_t startDelay = 0;
    // Tempo from the caller's accounting: the rate the library was last set to, the frames
    // of the span at one tempo, and the frames since the rate was last set.
    double rate = 1;                          // input frames per output frame
    double appliedRatio = 1;
    double spanIn = 0, spanOut = 0;
    double sinceIn = 0, sinceOut = 0;

    void feed(const float* const* input, std::int32_t frames) {
        for (std::int32_t done = 0; done < frames;) {
            const std::int32_t n = std::min(maxFeedFrames, frames - done);
            for (std::int32_t c = 0; c < channels; ++c) feedPointers[static_cast<size_t>(c)] = input[c] + done;
            stretcher->process(feedPointers.data(), static_cast<size_t>(n), false);
            done += n;
            drain();
        }
    }

    void feedSilence(std::int32_t frames) {
        for (std::int32_t done = 0; done < frames;) {
            const std::int32_t n = std::min(maxFeedFrames, frames - done);
            stretcher->process(zeroPointers.data(), static_cast<size_t>(n), false);
            done += n;
            drain();
        }
    }

    void drain() {
        while (true) {
            const int available = stretcher->available();
            if (available <= 0) return;
            const size_t n = std::min<size_t>(static_cast<size_t>(available), retrieved.front().size());
            const size_t got = stretcher->retrieve(retrievedPointers.data(), n);
            if (got == 0) return;
            push(got);
        }
    }

    void push(size_t frames) {
        size_t from = 0;
        if (owed > 0) {
            const size_t drop = std::min<size_t>(frames, static_cast<size_t>(owed));
            owed -= static_cast<std::int64_t>(drop);
            from = drop;
        }
        for (size_t i = from; i < frames; ++i) {
            if (ringCount == ringFrames) {  // never expected: keep the newest audio
                ringRead = (ringRead + 1) % ringFrames;
                --ringCount;
            }
            const size_t at = static_cast<size_t>((ringRead + ringCount) % ringFrames);
            for (std::int32_t c = 0; c < channels; ++c) ring[static_cast<size_t>(c)][at] = retrieved[static_cast<size_t>(c)][i];
            ++ringCount;
        }
    }

    void applyRate(double inputPerOutput) {
        if (!(inputPerOutput > 0)) return;  // a call that fed nothing says nothing of the tempo
        const double ratio = 1.0 / inputPerOutput;
        if (ratio != appliedRatio) {
            stretcher->setTimeRatio(ratio);
            appliedRatio = ratio;
        }
        rate = inputPerOutput;
    }

    // Follows the caller's accounting. The caller feeds whole frames whose running total
    // follows its tempo exactly, so over any stretch of calls at one tempo the input differs
    // from output × tempo by less than a frame. That bound tells rounding from a tempo change:
    //  - a call that breaks it against the current span starts a new span at that call;
    //  - once the input since the ratio was last set is more than rounding away from it, the
    //    ratio is set again: to the span's tempo when the recent calls agree with the span,
    //    else to the recent calls' own tempo (a small change inside the span), which then
    //    starts the span.
    // The library's ratio is thus set only when the tempo really changed or its estimate
    // improved by more than rounding: each change of ratio costs a little accuracy, and a
    // ratio nudged on every call adds up to an audible drift off the beat grid.
    void follow(std::int32_t inputFrames, std::int32_t outputFrames) {
        if (outputFrames <= 0) return;
        const double in = inputFrames, out = outputFrames;
        if (spanOut > 0 && std::fabs(in - out * spanIn / spanOut) > 1.25 + out / spanOut) {
            spanIn = sinceIn = in;
            spanOut = sinceOut = out;
            applyRate(in / out);
            return;
        }
        spanIn += in;
        spanOut += out;
        sinceIn += in;
        sinceOut += out;
        if (std::fabs(sinceIn - sinceOut * rate) <= 2.5) return;
        const double spanRate = spanIn / spanOut;
        if (std::fabs(sinceIn - sinceOut * spanRate) > 1.25 + sinceOut / spanOut) {
            spanIn = sinceIn;
            spanOut = sinceOut;
            applyRate(sinceIn / sinceOut);
        } else {
            applyRate(spanRate);
        }
        sinceIn = sinceOut = 0;
    }
};

TimeStretchState* time_stretch_new(std::int32_t channels, double sampleRate) {
    if (channels <= 0 || !(sampleRate > 0)) return nullptr;
    auto state = std::make_unique<TimeStretchState>();
    state->stretcher = std::make_unique<RubberBandStretcher>(static_cast<size_t>(std::lround(sampleRate)),
                                                             static_cast<size_t>(channels), stretchOptions(), 1.0, 1.0);
    state->stretcher->setMaxProcessSize(maxFeedFrames);
    state->channels = channels;
    state->ring.assign(static_cast<size_t>(channels), std::vector<float>(ringFrames, 0.0f));
    state->retrieved.assign(static_cast<size_t>(channels), std::vector<float>(8192, 0.0f));
    for (auto& r : state->retrieved) state->retrievedPointers.push_back(r.data());
    state->zeros.assign(maxFeedFrames, 0.0f);
    state->zeroPointers.assign(static_cast<size_t>(channels), state->zeros.data());
    state->feedPointers.assign(static_cast<size_t>(channels), nullptr);
    state->seekPointers.assign(static_cast<size_t>(channels), nullptr);
    return state.release();
}

void time_stretch_delete(TimeStretchState* state) { delete state; }

void time_stretch_reset(TimeStretchState* state) {
    state->stretcher->reset();
    state->ringRead = 0;
    state->ringCount = 0;
    state->owed = 0;
    state->spanIn = state->spanOut = 0;
    state->sinceIn = state->sinceOut = 0;
}

std::int32_t time_stretch_input_latency(TimeStretchState*) { return reserveFrames; }

std::int32_t time_stretch_output_latency(TimeStretchState* state) { return state->startDelay; }

std::int32_t time_stretch_seek_frames(TimeStretchState*) { return preRollFrames + reserveFrames; }

void time_stretch_seek(TimeStretchState* state, const float* const* input, std::int32_t frames, double playbackRate) {
    time_stretch_reset(state);
    state->appliedRatio = 0;
    state->applyRate(playbackRate);
    // The library wants `pad` frames before the first one it aligns to; real audio from the
    // pre-roll stands in for them (silence where the pre-roll is shorter).
    const std::int32_t target = std::max(frames - reserveFrames, 0);
    const std::int32_t pad = static_cast<std::int32_t>(state->stretcher->getPreferredStartPad());
    state->startDelay = static_cast<std::int32_t>(state->stretcher->getStartDelay()) + beatOffset(playbackRate);
    if (pad > target) state->feedSilence(pad - target);
    const std::int32_t skip = std::max(target - pad, 0);
    for (std::int32_t c = 0; c < state->channels; ++c) state->seekPointers[static_cast<size_t>(c)] = input[c] + skip;
    state->feed(state->seekPointers.data(), frames - skip);
}

void time_stretch_process(TimeStretchState* state, const float* const* input, std::int32_t inputFrames,
                          float* const* output, std::int32_t outputFrames) {
    state->follow(inputFrames, outputFrames);
    if (inputFrames > 0) state->feed(input, inputFrames);
    const std::int64_t have = std::min<std::int64_t>(state->ringCount, outputFrames);
    for (std::int64_t i = 0; i < have; ++i) {
        const size_t at = static_cast<size_t>((state->ringRead + i) % ringFrames);
        for (std::int32_t c = 0; c < state->channels; ++c) output[c][i] = state->ring[static_cast<size_t>(c)][at];
    }
    state->ringRead = (state->ringRead + have) % ringFrames;
    state->ringCount -= have;
    if (have < outputFrames) {
        for (std::int32_t c = 0; c < state->channels; ++c) std::fill(output[c] + have, output[c] + outputFrames, 0.0f);
        state->owed += outputFrames - have;
    }
}
