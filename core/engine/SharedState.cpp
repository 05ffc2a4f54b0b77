/*
 * Passes rendered audio from a producer to the device's render callback through a stereo ring and
 * finishes it there. Writing copies frames in and then raises a running count; the callback reads
 * up to that count, so the two sides meet in atomics instead of a lock. A render pass fills its
 * buffer from the ring, then applies the compressor, the own gain, the mixed-in reference, the
 * limiter and the tap, in that order. Jumps travel in a small queue beside the audio and take
 * effect when the read cursor reaches the count they were queued at. The same pass publishes which
 * set frame is heard when, which another player can follow.
 */
#include "engine/SharedState.h"

#include "engine/PhaseAlignment.h"

#include "feed/HostTime.h"

#include "engine/OutputTap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the render thread must not lock");
static_assert(std::atomic<float>::is_always_lock_free, "the render thread must not lock");

namespace {

// Builds a temporary compressor just to read its latency, so it belongs in setup and not in a
// render pass. As an example, 480 frames at 48000 Hz would be 0.01 s.
double latencySeconds(double sampleRate) {
    return static_cast<double>(Compressor(sampleRate).latencyFrames) / sampleRate;
}

void silence(float* left, float* right, std::int64_t from, std::int64_t to) {
    if (to <= from) return;
    std::fill(left + from, left + to, 0.0f);
    std::fill(right + from, right + to, 0.0f);
}

}  // namespace

// The ring holds the configured buffer time plus one block: 512 frames and 0.5 s at 48000 Hz make
// 24512. The two locks take the address and byte size of the sample vectors, so these must exist
// first and must not be resized afterwards.
SharedState::SharedState(const AppConfig::Playback& config, std::shared_ptr<PlayheadClock> clock_,
                         std::shared_ptr<HeardAudio> heard_, std::optional<Reference> reference_,
                         std::shared_ptr<OutputTap> tap_)
    : clock(std::move(clock_)), heard(std::move(heard_)), reference(std::move(reference_)), tap(std::move(tap_)),
      sampleRate(config.sampleRate),
      capacity(config.blockFrames + static_cast<std::int64_t>(config.sampleRate * config.bufferSeconds)),
      compressorLatency(latencySeconds(config.sampleRate)), limiterLatency(latencySeconds(config.sampleRate)),
      left(static_cast<std::size_t>(capacity), 0.0f), right(static_cast<std::size_t>(capacity), 0.0f),
      leftLock_(left.data(), left.size() * sizeof(float)), rightLock_(right.data(), right.size() * sizeof(float)),
      compressor_(config.sampleRate), limiter_(config.sampleRate) {}

// Both counts are running totals that are not wrapped to the ring, so their difference is the fill
// level. They are loaded one after the other and are not a snapshot.
std::int64_t SharedState::buffered() const {
    return written.load(std::memory_order_acquire) - read.load(std::memory_order_acquire);
}

std::int64_t SharedState::position() const {
    return baseFrame.load(std::memory_order_acquire) + consumed.load(std::memory_order_acquire);
}

// There is no check for room: the caller must make sure that the frames fit into the free part of
// the ring.
void SharedState::write(const float* l, const float* r, std::int64_t frames) {
    if (frames <= 0) return;
    const std::int64_t w = written.load(std::memory_order_relaxed);
    const std::int64_t at = w % capacity;
    // Splits the copy at the end of the ring: with a capacity of 1000 and an index of 900, 300
    // frames go as 100 at the end and 200 at the start.
    const std::int64_t first = std::min(frames, capacity - at);
    std::memcpy(left.data() + at, l, static_cast<std::size_t>(first) * sizeof(float));
    std::memcpy(right.data() + at, r, static_cast<std::size_t>(first) * sizeof(float));
    std::memcpy(left.data(), l + first, static_cast<std::size_t>(frames - first) * sizeof(float));
    std::memcpy(right.data(), r + first, static_cast<std::size_t>(frames - first) * sizeof(float));
    // Raised after the copies with release order, so a reader that sees the new count also sees
    // the samples.
    written.store(w + frames, std::memory_order_release);
    heard->write(l, r, frames);
}

// Marks that the next frame written is the given set frame, so it has to come before that audio is
// written. The caller also keeps the number of unapplied jumps within the queue's capacity.
void SharedState::jump(std::int64_t frame, double framesPerBeat) {
    const std::int64_t k = jumpsWritten.load(std::memory_order_relaxed);
    const std::int64_t w = written.load(std::memory_order_relaxed);
    // The base is what must be added to the count: a jump to frame 96000 at count 5000 stores
    // 91000.
    jumps[static_cast<std::size_t>(k % jumpCapacity)] = Jump{w, frame - w, framesPerBeat};
    jumpsWritten.store(k + 1, std::memory_order_release);
}

double SharedState::heardTime(const AudioTimeStamp& ts) const {
    return HostTime::seconds(ts.hostTime + HostTime::ticks(clock->outputLatency()));
}

void SharedState::consume(float* l, float* r, std::int64_t n, const AudioTimeStamp& ts) {
    // Odd from here to the end: a flush that started meanwhile waits for this pass.
    renderPasses.fetch_add(1, std::memory_order_seq_cst);
    // The settings are read once, so one pass works with the same values throughout even if they
    // change meanwhile.
    const float own = ownGain.load(std::memory_order_acquire);
    const float ref = referenceGain.load(std::memory_order_acquire);
    const float amount = compressorAmount.load(std::memory_order_acquire);
    const bool pumping = antiPumping.load(std::memory_order_acquire);
    if (amount != appliedAmount_ || pumping != appliedAntiPumping_) {
        compressor_.setAmount(amount, pumping);
        appliedAmount_ = amount;
        appliedAntiPumping_ = pumping;
    }

    fill(l, r, n, ts);
    compressor_.process(l, r, n);
    // Ramps from the previous gain to the new one to avoid a step. From 1 to 0.5 over 4 frames the
    // factors are 1, 0.875, 0.75 and 0.625, and the next pass goes on at 0.5. A steady gain of 1
    // skips the loop.
    if (own != lastOwnGain_ || own != 1.0f) {
        const float change = own - lastOwnGain_;
        for (std::int64_t i = 0; i < n; ++i) {
            const float g = lastOwnGain_ + change * static_cast<float>(i) / static_cast<float>(n);
            l[i] *= g;
            r[i] *= g;
        }
    }
    // The reference joins after the own compressor and gain, so neither affects it, and before the
    // limiter, which therefore works on the sum.
    mixReference(l, r, n, ts, lastReferenceGain_, ref);
    limiter_.process(l, r, n);
    copyToTap(l, r, n);
    lastOwnGain_ = own;
    lastReferenceGain_ = ref;
    renderPasses.fetch_add(1, std::memory_order_release);
    // Reading has made room in the ring, so the producer may have work again.
    producerWake.notify();
}

void SharedState::fill(float* l, float* r, std::int64_t n, const AudioTimeStamp& ts) {
    // This load and the first increment in consume are both sequentially consistent: the pass
    // announces itself before it looks at the flag. During a flush the cursors are left alone.
    if (flushing.load(std::memory_order_seq_cst)) {
        silence(l, r, 0, n);
        return;
    }
    std::int64_t s = 0;
    // State 3 plays from the ring. State 2 waits and becomes 3 once startOffset gives a value;
    // until then, and in other states, the buffer is silent.
    if (transport.load(std::memory_order_acquire) != 3) {
        bool started = false;
        if (transport.load(std::memory_order_acquire) == 2) {
            if (const std::optional<std::int64_t> offset = startOffset(n, ts)) {
                std::int64_t expected = 2;
                // The state may have been changed by another thread since it was read; then the
                // exchange fails and nothing starts.
                if (transport.compare_exchange_strong(expected, 3, std::memory_order_acq_rel)) {
                    started = true;
                    // A negative offset means the start is late, so that many frames are skipped,
                    // as far as they are buffered. A positive one delays it: 200 leaves the first
                    // 200 frames silent.
                    if (*offset < 0) {
                        const std::int64_t skip = std::min(-*offset, std::max<std::int64_t>(buffered(), 0));
                        read.store(read.load(std::memory_order_relaxed) + skip, std::memory_order_release);
                        consumed.store(consumed.load(std::memory_order_relaxed) + skip, std::memory_order_release);
                    }
                    s = std::clamp<std::int64_t>(*offset, 0, n);
                }
            }
        }
        if (!started) {
            // The sound of what was played before this buffer stops where this one is heard.
            clock->end(ts);
            silence(l, r, 0, n);
            return;
        }
    }

    // The clock is given the set frame at the start of the buffer, leading silence included: base
    // 91000, 5000 consumed and 200 silent frames give 95800, which puts frame 96000 where the
    // sound begins.
    const std::int64_t base = baseFrame.load(std::memory_order_acquire);
    const std::int64_t done = consumed.load(std::memory_order_relaxed);
    const std::int64_t at = read.load(std::memory_order_relaxed);
    // The cursors only move forward between flushes, but a count read below zero must never
    // turn into a copy.
    const std::int64_t available = written.load(std::memory_order_acquire) - at;
    // When the ring runs short, fewer frames are copied and the rest of the buffer is silenced
    // below.
    const std::int64_t k = std::clamp<std::int64_t>(available, 0, n - s);
    // The next buffer continues this one unless a jump or a flush moves the set frames.
    clock->publish(base + done - s, ts, base + done + k);

    // Ties the first frame copied to the moment it is heard, which is s frames after the start of
    // the buffer.
    if (ts.hostTimeValid)
        heard->setAnchor({heardBase.load(std::memory_order_acquire) + at, heardTime(ts) + static_cast<double>(s) / sampleRate});
    const std::int64_t index = at % capacity;
    const std::int64_t first = std::min(k, capacity - index);
    std::memcpy(l + s, left.data() + index, static_cast<std::size_t>(first) * sizeof(float));
    std::memcpy(r + s, right.data() + index, static_cast<std::size_t>(first) * sizeof(float));
    std::memcpy(l + s + first, left.data(), static_cast<std::size_t>(k - first) * sizeof(float));
    std::memcpy(r + s + first, right.data(), static_cast<std::size_t>(k - first) * sizeof(float));
    const std::int64_t now = at + k;
    // Stored after the copies, since it allows the producer to overwrite those frames.
    read.store(now, std::memory_order_release);
    consumed.store(done + k, std::memory_order_release);

    std::int64_t applied = jumpsRead.load(std::memory_order_relaxed);
    const std::int64_t queued = jumpsWritten.load(std::memory_order_acquire);
    while (applied < queued) {
        // A copy: once `jumpsRead` moves on, the producer may reuse the slot.
        const Jump entry = jumps[static_cast<std::size_t>(applied % jumpCapacity)];
        // Jumps are queued in the order of their counts, so the first one still ahead ends the
        // search. One lying exactly at the cursor applies now, in time for the next buffer.
        if (entry.count > now) break;
        baseFrame.store(entry.base, std::memory_order_release);
        clock->setFramesPerBeat(entry.framesPerBeat);
        ++applied;
        jumpsRead.store(applied, std::memory_order_release);
        // Clears the request only if it still names this target; a newer request stays in place.
        std::int64_t target = entry.count + entry.base;
        requestedJump.compare_exchange_strong(target, -1, std::memory_order_acq_rel);
    }

    silence(l, r, 0, s);
    silence(l, r, s + k, n);
}

std::optional<std::int64_t> SharedState::startOffset(std::int64_t n, const AudioTimeStamp& ts) const {
    // Waits for two full buffers, so that the start is not followed at once by a shortage.
    if (buffered() < 2 * n) return std::nullopt;
    if (!reference || !ts.hostTimeValid) return 0;
    const std::optional<PlayheadClock::Position> followed = reference->clock->position();
    if (!followed) return 0;
    const double t = heardTime(ts);
    const double r = followed->beatsPerSecond;
    // Frames per beat at the followed tempo: 2 beats per second at 48000 Hz give 24000, so
    // position 60000 is beat 2.5.
    const double f = sampleRate / r;
    const double ownBeat = static_cast<double>(position()) / f;
    return PhaseAlignment::offset(ownBeat, followed->beatAt(t), f, n);
}

void SharedState::mixReference(float* l, float* r, std::int64_t n, const AudioTimeStamp& ts, float g0, float g1) {
    if (!reference || (g0 <= 0 && g1 <= 0) || !ts.hostTimeValid) {
        // Forgetting the cursor makes the reference fade in when it returns.
        referenceCursor_.reset();
        return;
    }
    const HeardAudio& followed = *reference->heard;
    const double t = heardTime(ts);
    const HeardAudio::Anchor anchor = followed.anchor();
    if (anchor.hostTime == 0) {
        referenceCursor_.reset();
        return;
    }
    // The reference bypasses the own compressor, so that delay is subtracted. With an anchor of
    // frame 10000 at 5.00 s, a time of 5.03 s, a latency of 0.01 s and 48000 Hz, the frame is
    // 10960.
    std::int64_t u = anchor.frame + std::llround((t - compressorLatency - anchor.hostTime) * followed.sampleRate);
    // Differences of up to 64 frames count as timing jitter, and reading goes on where it stopped;
    // following them would cause small jumps. A larger one moves to the computed frame with a
    // fade-in.
    const bool continues = referenceCursor_ && std::llabs(*referenceCursor_ - u) <= 64;
    if (continues) u = *referenceCursor_;
    if (!followed.isReadable(u, u + n)) {
        referenceCursor_.reset();
        return;
    }
    // Copied a piece at a time through the followed ring's checked read: its producer may
    // overwrite frames while they are copied, and a piece it overwrote is not mixed.
    constexpr std::int64_t piece = 256;
    float copyLeft[piece], copyRight[piece];
    const std::int64_t fade = std::min<std::int64_t>(n, 128);
    for (std::int64_t from = 0; from < n; from += piece) {
        const std::int64_t count = std::min(piece, n - from);
        // Pieces mixed before a failed one stay in the output; the remainder of this pass gets no
        // reference.
        if (!followed.read(u + from, count, copyLeft, copyRight)) {
            referenceCursor_.reset();
            return;
        }
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t i = from + k;
            float gain = g0 + (g1 - g0) * static_cast<float>(i) / static_cast<float>(n);
            if (!continues && i < fade) gain *= static_cast<float>(i) / static_cast<float>(fade);
            l[i] += gain * copyLeft[k];
            r[i] += gain * copyRight[k];
        }
    }
    referenceCursor_ = u + n;
}

void SharedState::copyToTap(float* l, float* r, std::int64_t n) {
    if (!tap) return;
    const OutputTap::Mode mode = tap->mode();
    // The device gain to reach: 0 when the tap mutes the device, otherwise 1.
    const float g = mode == OutputTap::Mode::listenAndMute ? 0.0f : 1.0f;
    const float d = tap->deviceGain();
    // The listener gets the full signal, before any muting of the device.
    if (mode != OutputTap::Mode::none) tap->write(l, r, n);
    std::int64_t m = 0;
    if (d != g) {
        m = std::min(n, tapRampFrames);
        for (std::int64_t i = 0; i < m; ++i) {
            // Counting from i + 1 reaches the target on the last ramp frame: from 1 to 0 over 4
            // frames the gains are 0.75, 0.5, 0.25 and 0.
            const float gain = d + (g - d) * static_cast<float>(i + 1) / static_cast<float>(m);
            l[i] *= gain;
            r[i] *= gain;
        }
        tap->setDeviceGain(g);
    }
    // Silences what follows the ramp, or the whole buffer when the device was muted already.
    if (mode == OutputTap::Mode::listenAndMute) silence(l, r, m, n);
}
