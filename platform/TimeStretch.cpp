#include "TimeStretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// Rubber Band in real-time mode stands behind the flat interface. Real-time mode balances
// input and output only on average and needs its own tempo; the adapter therefore
//  - derives the tempo from the caller's exact frame accounting (frames in per frames out since
//    the last tempo change);
//  - holds the output it has buffered at its level right after the seek, nudging the library's
//    own ratio by a small proportional-integral correction: at some ratios the library's output
//    runs a fraction of a frame per block long or short of the ratio it was given, which would
//    otherwise add up to audible drift off the beat grid over a track;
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

// The finer (R3) engine: clearly better transients than the faster one, and its start delay
// lines the output up with the input where the faster engine's misses by several
// milliseconds; one stereo voice costs a few per cent of a core.
RubberBandStretcher::Options stretchOptions() {
    return RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
           RubberBandStretcher::OptionChannelsTogether | RubberBandStretcher::OptionPitchHighConsistency;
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
    // Tempo from the caller's accounting since the last change.
    double rate = 1;                          // input frames per output frame
    double sumIn = 0, sumOut = 0;
    double appliedRatio = 1;
    // Level control: output frames buffered here, averaged over `levelWindow` blocks (the
    // library hands out output in bursts, so a single reading says little), held at the
    // level right after the seek.
    static constexpr int levelWindow = 64;
    double levels[levelWindow] = {};
    double levelSum = 0;
    std::int64_t levelReadings = 0;
    double levelTarget = 0;
    double levelIntegral = 0;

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

    void applyRate(double inputPerOutput, double correction = 0) {
        const double ratio = (1.0 / inputPerOutput) * (1.0 - correction);
        if (std::fabs(ratio - appliedRatio) > 1e-12 * ratio) {
            stretcher->setTimeRatio(ratio);
            appliedRatio = ratio;
        }
    }

    // Follows the caller's accounting: a call whose input differs from the running tempo by
    // more than rounding starts a new tempo; otherwise the running sums refine it.
    void follow(std::int32_t inputFrames, std::int32_t outputFrames) {
        if (outputFrames <= 0) return;
        if (std::fabs(inputFrames - outputFrames * rate) > 1.5) {
            sumIn = 0;
            sumOut = 0;
        }
        sumIn += inputFrames;
        sumOut += outputFrames;
        if (sumIn > 0) rate = sumIn / sumOut;
        applyRate(rate, levelCorrection(outputFrames));
    }

    // Positive when more output is buffered than after the seek: the library runs long, so its
    // ratio is lowered a little. The proportional part removes an excess over about 0.3 s; the
    // integral part learns the library's steady bias at this ratio.
    double levelCorrection(std::int32_t outputFrames) {
        const double level = static_cast<double>(ringCount - owed);
        const int slot = static_cast<int>(levelReadings % levelWindow);
        levelSum += level - levels[slot];
        levels[slot] = level;
        ++levelReadings;
        if (levelReadings < levelWindow) return 0;
        const double average = levelSum / levelWindow;
        const double error = average - levelTarget;
        const double blocks = static_cast<double>(outputFrames);
        constexpr double pBlocks = 50.0;
        constexpr double iBlocks = 200.0;
        levelIntegral = std::clamp(levelIntegral + error / iBlocks, -0.05 * blocks * pBlocks, 0.05 * blocks * pBlocks);
        const double correction = (error + levelIntegral) / (blocks * pBlocks);
        return std::clamp(correction, -0.05, 0.05);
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
    state->sumIn = 0;
    state->sumOut = 0;
}

std::int32_t time_stretch_input_latency(TimeStretchState*) { return reserveFrames; }

std::int32_t time_stretch_output_latency(TimeStretchState* state) { return state->startDelay; }

std::int32_t time_stretch_seek_frames(TimeStretchState*) { return preRollFrames + reserveFrames; }

void time_stretch_seek(TimeStretchState* state, const float* const* input, std::int32_t frames, double playbackRate) {
    time_stretch_reset(state);
    state->rate = playbackRate;
    state->appliedRatio = 0;
    state->applyRate(playbackRate);
    // The library wants `pad` frames before the first one it aligns to; real audio from the
    // pre-roll stands in for them (silence where the pre-roll is shorter).
    const std::int32_t target = std::max(frames - reserveFrames, 0);
    const std::int32_t pad = static_cast<std::int32_t>(state->stretcher->getPreferredStartPad());
    state->startDelay = static_cast<std::int32_t>(state->stretcher->getStartDelay());
    if (pad > target) state->feedSilence(pad - target);
    const std::int32_t skip = std::max(target - pad, 0);
    for (std::int32_t c = 0; c < state->channels; ++c) state->seekPointers[static_cast<size_t>(c)] = input[c] + skip;
    state->feed(state->seekPointers.data(), frames - skip);
    state->levelTarget = static_cast<double>(state->ringCount);
    state->levelReadings = 0;
    state->levelSum = 0;
    std::fill(std::begin(state->levels), std::end(state->levels), 0.0);
    state->levelIntegral = 0;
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
