/*
 * Plays a decoded buffer through a time stretcher, giving about `ratio` output frames per source
 * frame. `seek` primes the stretcher and resets the counters, `processChunk` feeds it source
 * frames for one fixed-size output chunk, and `pull` hands the chunks out in whatever sizes the
 * caller asks for. `anchor_` and `pulled_` together tell which source frame the output has
 * reached. `retime` and `realign` use that to move to a fresh stretcher under a crossfade, while
 * `glide` changes the ratio of the running one.
 */
#include "engine/StretchedSource.h"

#include "platform/TimeStretch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

// Only grows. Growing clears the old samples and can move the buffers, so the pointers are
// collected anew.
void StretchedSource::Scratch::reserve(std::int64_t frames) {
    if (capacity_ >= frames) return;
    pointers_.clear();
    for (auto& b : buffers_) {
        b.assign(static_cast<size_t>(frames), 0.0f);
        pointers_.push_back(b.data());
    }
    capacity_ = frames;
}

StretchedSource::StretchedSource(std::shared_ptr<const PCMBuffer> source_, double ratio_)
    : source(std::move(source_)), ratio(ratio_), state_(nullptr),
      input_(source ? source->channels.size() : 0), chunk_(source ? source->channels.size() : 0),
      tailOutput_(source ? source->channels.size() : 0) {
    // The channel count is narrowed to 32 bits for the stretcher, hence the upper limit.
    if (!source || source->channels.empty() || source->channels.size() >= (1ull << 31)) std::abort();
    state_ = time_stretch_new(static_cast<std::int32_t>(source->channels.size()), source->sampleRate);
    if (!state_) std::abort();
    chunk_.reserve(chunkFrames);
}

StretchedSource::~StretchedSource() { time_stretch_delete(state_); }

// Frames before the start or past the end of the source read as silence, and `readFrame` still
// advances by `n`. With `readFrame` at -100 and `n` at 300, the first 100 frames are zero and
// source frames 0 to 199 follow. The result lasts until the next read.
float* const* StretchedSource::read(std::int64_t n) {
    input_.reserve(n);
    const std::int64_t frameCount = source->frameCount();
    const std::int64_t from = std::max<std::int64_t>(readFrame, 0);
    const std::int64_t to = std::min(frameCount, readFrame + n);
    for (size_t c = 0; c < source->channels.size(); ++c) {
        float* buffer = input_.channel(c);
        std::fill(buffer, buffer + n, 0.0f);
        if (from < to) std::copy(source->channels[c].begin() + from, source->channels[c].begin() + to, buffer + (from - readFrame));
    }
    readFrame += n;
    return input_.pointers();
}

void StretchedSource::seek(std::int64_t frame) {
    time_stretch_reset(state_);
    const std::int32_t inLatency = time_stretch_input_latency(state_);
    const std::int32_t seekLength = time_stretch_seek_frames(state_);
    if (seekLength < inLatency) std::abort();
    // Priming ends `inLatency` frames past the target. For frame 10000, a latency of 2000 and a
    // seek length of 5000 it reads 7000 up to 12000, and later reads go on from 12000.
    readFrame = frame + inLatency - seekLength;
    float* const* priming = read(seekLength);
    time_stretch_seek(state_, priming, seekLength, 1.0 / ratio);
    inputPosition = 0;
    consumedFrames = 0;
    // The stretcher's first outputs precede the target frame, so `processChunk` skips this many.
    pendingDiscard = time_stretch_output_latency(state_);
    chunkStart = chunkEnd = 0;
    anchor_ = static_cast<double>(frame);
    pulled_ = 0;
    tail_.reset();
}

void StretchedSource::processChunk() {
    // The exact position is kept as a fraction and only the total is rounded down, so rounding
    // does not add up. With chunks of 256 at ratio 1.5 the totals are 170 and 341, so the reads
    // are 170 and then 171.
    inputPosition += static_cast<double>(chunkFrames) / ratio;
    const std::int64_t target = static_cast<std::int64_t>(std::floor(inputPosition));
    // `glide` to a higher ratio can move `inputPosition` back below what was already read; nothing
    // is read then until it catches up.
    const std::int64_t need = std::max<std::int64_t>(target - consumedFrames, 0);
    if (need > std::numeric_limits<std::int32_t>::max()) std::abort();
    consumedFrames += need;
    float* const* in = read(need);
    time_stretch_process(state_, in, static_cast<std::int32_t>(need), chunk_.pointers(), static_cast<std::int32_t>(chunkFrames));
    // A chunk can be skipped whole, which leaves it empty. Discarding 600 frames from chunks of
    // 256 takes 256, 256 and 88.
    const std::int64_t skip = std::min(pendingDiscard, chunkFrames);
    chunkStart = skip;
    chunkEnd = chunkFrames;
    pendingDiscard -= skip;
}

void StretchedSource::pull(float* const* destinations, std::int64_t frames) {
    std::int64_t done = 0;
    while (done < frames) {
        if (chunkStart == chunkEnd) processChunk();
        const std::int64_t k = std::min(frames - done, chunkEnd - chunkStart);
        for (size_t c = 0; c < source->channels.size(); ++c) {
            const float* from = chunk_.channel(c) + chunkStart;
            std::copy(from, from + k, destinations[c] + done);
        }
        chunkStart += k;
        done += k;
    }
    pulled_ += frames;
    if (tail_) fadeFromTail(destinations, frames);
}

void StretchedSource::fadeFromTail(float* const* destinations, std::int64_t frames) {
    const std::int64_t n = std::min(frames, retimeFadeFrames - fadeDone_);
    float* const* tail = tailOutput_.pointers();
    tail_->pull(tail, n);
    for (size_t c = 0; c < source->channels.size(); ++c) {
        for (std::int64_t i = 0; i < n; ++i) {
            // The weight stays strictly between 0 and 1, so the frames before and after the fade
            // continue the ramp without a repeated step.
            const float w = static_cast<float>(fadeDone_ + i + 1) / static_cast<float>(retimeFadeFrames + 1);
            float& out = destinations[c][i];
            out = tail[c][i] + w * (out - tail[c][i]);
        }
    }
    fadeDone_ += n;
    if (fadeDone_ == retimeFadeFrames) tail_.reset();
}

// Leaves `tail_` and the fade state alone, so a stream handed over as a tail has no tail of its
// own.
void StretchedSource::swapStreams(StretchedSource& other) {
    std::swap(ratio, other.ratio);
    std::swap(readFrame, other.readFrame);
    std::swap(inputPosition, other.inputPosition);
    std::swap(consumedFrames, other.consumedFrames);
    std::swap(pendingDiscard, other.pendingDiscard);
    std::swap(chunkStart, other.chunkStart);
    std::swap(chunkEnd, other.chunkEnd);
    std::swap(state_, other.state_);
    std::swap(input_, other.input_);
    std::swap(chunk_, other.chunk_);
    std::swap(anchor_, other.anchor_);
    std::swap(pulled_, other.pulled_);
}

// Re-timing the running stretcher in place (changing its ratio and the input owed to it)
// cannot place the beats exactly: how much of the audio in flight the library has already
// stretched at the old ratio depends on the ratios and its hop, and beats would stay several
// milliseconds off the new grid (over 10 ms between large ratios). A fresh stretcher seeked to
// the source frame reached is exact, as every seek is; the short crossfade hides the switch.
void StretchedSource::retime(double newRatio) {
    if (newRatio == ratio) return;
    switchStream(newRatio);
}

void StretchedSource::realign() { switchStream(ratio); }

void StretchedSource::switchStream(double newRatio) {
    // With an anchor of 1000 and 3000 frames pulled at ratio 1.5, the source frame reached is
    // 3000.
    const double reached = anchor_ + static_cast<double>(pulled_) / ratio;
    tail_.reset();  // a fade still running ends at once
    auto previous = std::make_unique<StretchedSource>(source, ratio);
    swapStreams(*previous);
    ratio = newRatio;
    seek(static_cast<std::int64_t>(std::llround(reached)));
    // `seek` set the anchor to the rounded frame; the exact one is put back so that repeated
    // switches do not add up rounding.
    anchor_ = reached;
    tailOutput_.reserve(retimeFadeFrames);
    // Must follow `seek`, which clears `tail_`.
    tail_ = std::move(previous);
    fadeDone_ = 0;
}

void StretchedSource::glide(double newRatio) {
    if (newRatio == ratio) return;
    const double reached = anchor_ + static_cast<double>(pulled_) / ratio;
    // What the stretcher holds back and the unread part of the chunk were owed input at the
    // old ratio; from here on they count at the new one.
    const double held = static_cast<double>(time_stretch_output_latency(state_) + chunkEnd - chunkStart);
    // Going from 1.5 to 2 with 1200 frames held takes 200 source frames off the input owed.
    inputPosition += (1.0 / newRatio - 1.0 / ratio) * held;
    ratio = newRatio;
    // Keeps the reached frame unchanged under the new ratio: 3000 frames pulled from anchor 0 at
    // 1.5 reach 2000, so at ratio 2 the anchor becomes 500.
    anchor_ = reached - static_cast<double>(pulled_) / ratio;
}

// Does the discarding after a seek ahead of time, so the next `pull` starts with frames at hand.
// The position does not move, as `pulled_` stays.
void StretchedSource::preroll() {
    while (chunkStart == chunkEnd) processChunk();
}
