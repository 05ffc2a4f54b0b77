#include "engine/HeardAudio.h"

#include <cmath>
#include <cstdlib>

HeardAudio::HeardAudio(double sampleRate_, std::int64_t writeAhead_)
    : sampleRate(sampleRate_), writeAhead(writeAhead_),
      capacity(writeAhead_ + static_cast<std::int64_t>(sampleRate_)),
      left(static_cast<size_t>(capacity), 0.0f), right(static_cast<size_t>(capacity), 0.0f) {
    if (!(sampleRate_ > 0) || writeAhead_ < 0) std::abort();
}

void HeardAudio::write(const float* l, const float* r, std::int64_t frames) {
    const std::int64_t w = written.load(std::memory_order_relaxed);
    for (std::int64_t i = 0; i < frames; ++i) {
        const size_t at = static_cast<size_t>((w + i) % capacity);
        left[at] = l[i];
        right[at] = r[i];
    }
    written.store(w + frames, std::memory_order_seq_cst);
}

void HeardAudio::setAnchor(Anchor a) { anchor_.store(a.frame, a.hostTime); }

HeardAudio::Anchor HeardAudio::anchor() const {
    const auto [frame, hostTime] = anchor_.load();
    return {frame, hostTime};
}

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

std::optional<std::vector<float>> HeardAudio::mono(std::int64_t frames, double hostTime) const {
    const std::optional<std::int64_t> end = frameHeardAt(hostTime);
    if (!end) return std::nullopt;
    const std::int64_t start = *end - frames;
    if (!isReadable(start, *end)) return std::nullopt;
    std::vector<float> result(static_cast<size_t>(frames));
    for (std::int64_t k = 0; k < frames; ++k) {
        const size_t at = static_cast<size_t>((start + k) % capacity);
        result[static_cast<size_t>(k)] = (left[at] + right[at]) * 0.5f;
    }
    return result;
}
