#include "app/timeline/WaveformTiles.h"

std::size_t WaveformTiles::KeyHash::operator()(const Key& key) const noexcept {
    return std::hash<Uuid>{}(key.look.track) ^ static_cast<std::size_t>(key.index);
}

void WaveformTiles::beginFrame() {
    ++frame;
}

QImage WaveformTiles::render(const TrackAnalysis&, const Look&, int) {
    return {};
}
