#pragma once

namespace Orvex {

// The library's own measurements, carried in every frame as "orvex.internal.*" metrics. The
// first seven are counts since the last frame; the last five are current levels.
struct InternalMetrics {
    double eventsDropped = 0;
    double logsDropped = 0;
    double cardinalityDropped = 0;
    double framesSent = 0;
    double framesFailed = 0;
    double bytesUncompressed = 0;
    double bytesCompressed = 0;
    double eventsBuffered = 0;
    double logsBuffered = 0;
    double lastSyncMs = 0;
    double configVersion = 0;
    double processRssBytes = 0;

    bool operator==(const InternalMetrics&) const = default;
};

}  // namespace Orvex
