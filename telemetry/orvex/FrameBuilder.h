#pragma once

#include "orvex/Frame.h"
#include "orvex/FrameBatch.h"
#include "orvex/InternalMetrics.h"

#include <cstdint>

// Pure functions that finish a captured frame and cut it to the size limits.
namespace Orvex::FrameBuilder {

// Appends the internal metrics: the seven counts as dimensionless counters when not 0, then
// the gauges events_buffered, logs_buffered (always), last_sync_ms (when not 0),
// config_version (always) and process_rss_bytes (when not 0), stamped `nowMs`.
void mergeInternal(Frame& frame, const InternalMetrics& internal, std::int64_t nowMs);

// Moves every time of the frame (window, gauge stamps, event and log times) by `deltaMs`.
void shiftTime(Frame& frame, std::int64_t deltaMs);

// Splits a frame into frames of at most `maxFrameBytes` bytes of JSON and `maxFrameRows`
// rows, with consecutive sequence numbers from the source's and the source's window. Rows too
// large for an empty frame are counted per kind and reported in a last counter row
// "orvex.internal.frame_rows_dropped". Always yields at least one frame; every frame's
// `wireBytes` is its exact JSON length. Throws OrvexError for limits below 1024 bytes or 1 row,
// and when the drop counter itself cannot fit.
FrameBatch split(const Frame& source, std::int64_t maxFrameBytes, std::int64_t maxFrameRows);

}  // namespace Orvex::FrameBuilder
