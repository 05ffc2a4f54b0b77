#include "engine/HeardAudio.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

float load(const float& sample) { return std::atomic_ref<const float>(sample).load(std::memory_order_relaxed); }

void store(float& sample, float value) { std::atomic_ref<float>(sample).store(value, std::memory_order_relaxed); }

}  // namespace

HeardAudio::HeardAudio(double sampleRate_, std::int64_t writeAhead_)
    : sampleRate(sampleRate_), writeAhead(writeAhead_),
      capacity(writeAhead_ + static_cast<std::int64_t>(sampleRate_)),
      left(static_cast<size_t>(capacity), 0.0f), right(static_cast<size_t>(capacity), 0.0f),
      leftLock_(left.data(), left.size() * sizeof(float)), rightLock_(right.data(), right.size() * sizeof(float)) {
    if (!(sampleRate_ > 0) || writeAhead_ < 0) std::abort();
}

void HeardAudio::write(const float* l, const float* r, std::int64_t frames) {
    const std::int64_t w = written.load(std::memory_order_relaxed);
    // Orders the last publication of `written` before the overwrites below: a reader that
    // copied an overwritten sample then sees at least `w` when it checks again, and `w` already
    // rules out the frames this block overwrites (it writes at most writeAhead frames).
    std::atomic_thread_fence(std::memory_order_release);
    for (std::int64_t i = 0; i < frames; ++i) {
        const size_t at = static_cast<size_t>((w + i) % capacity);
        store(left[at], l[i]);
        store(right[at], r[i]);
    }
    written.store(w + frames, std::memory_order_seq_cst);
}

void HeardAudio::setAnchor(Anchor a) { anchor_.store(a); }

HeardAudio::Anchor HeardAudio::anchor() const { return anchor_.load(); }

std::optional<std::int64_t> HeardAudio::frameHeardAt(double hostTime) const {
    const Anchor a = anchor();
    if (a.hostTime == 0) return std::nullopt;
    return a.frame + static_cast<std::int64_t>(std::llround((hostTime - a.hostTime) * sampleRate));
}

bool HeardAudio::isReadable(std::int64_t start, std::int64_t end) const {
    const std::int64_t w = written.load(std::memory_order_acquire);
    const std::int64_t oldest = w + writeAhead - capacity;
    if (oldest < 0) return start >= 0 && end <= w;
    return start >= oldest && end <= w;
}

bool HeardAudio::read(std::int64_t start, std::int64_t frames, float* l, float* r) const {
    if (frames < 0 || !isReadable(start, start + frames)) return false;
    for (std::int64_t k = 0; k < frames; ++k) {
        const size_t at = static_cast<size_t>((start + k) % capacity);
        l[k] = load(left[at]);
        r[k] = load(right[at]);
    }
    // Pairs with the writer's fence: what was copied came before the `written` read below.
    std::atomic_thread_fence(std::memory_order_acquire);
    return isReadable(start, start + frames);
}

std::optional<std::vector<float>> HeardAudio::mono(std::int64_t frames, double hostTime) const {
    const std::optional<std::int64_t> end = frameHeardAt(hostTime);
    if (!end || frames < 0) return std::nullopt;
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    if (!read(*end - frames, frames, l.data(), r.data())) return std::nullopt;
    for (size_t k = 0; k < l.size(); ++k) l[k] = (l[k] + r[k]) * 0.5f;
    return l;
}
