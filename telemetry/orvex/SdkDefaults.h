/*
 * Supplies the values Settings starts from, which stay in force for each option left unset.
 * Settings::resolve() checks the merged result, so a changed default must pass the same rules as a
 * caller's value.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Defaults of every option the library resolves (see Settings).
namespace Orvex::SdkDefaults {

inline constexpr std::string_view version = "0.1.0";  // the library version sent as the SDK version
inline constexpr std::int64_t aggregateIntervalMs = 1000;
inline constexpr std::int64_t syncIntervalMs = 15000;
// The lower bound must lie in [0, 1] and the upper in [1, 2].
inline constexpr double syncJitterMin = 0.85;
inline constexpr double syncJitterMax = 1.15;
inline constexpr std::int64_t maxBufferedEvents = 5000;
inline constexpr std::int64_t maxBufferedLogs = 2000;
inline constexpr std::int64_t maxFrameBytes = 524288;  // 512 KiB
inline constexpr std::int64_t maxPendingFrames = 32;
inline constexpr std::int64_t maxEnvelopeItems = 10000;
// Four times maxFrameBytes; resolve() requires it to be strictly greater than that limit.
inline constexpr std::int64_t maxEnvelopeBytes = 2097152;  // 2 MiB
inline constexpr std::int64_t maxSeriesPerMetric = 1000;
inline constexpr std::int64_t maxDimensionKeys = 8;
inline constexpr std::int64_t maxDimensionValueLength = 64;
inline constexpr std::int64_t experimentStateMaxSubjects = 100000;
inline constexpr std::int64_t httpTimeoutMs = 10000;
inline constexpr std::int64_t maxRetainedSeries = 64;
inline const std::vector<double> histogramBuckets = {10, 25, 50, 100, 250, 500, 1000};

}  // namespace Orvex::SdkDefaults
