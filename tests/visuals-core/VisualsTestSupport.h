#pragma once

#include "feed/FeedState.h"
#include "feed/ShowTimeline.h"
#include "feed/ShowTrack.h"
#include "config/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Small shows and play states for the visuals suites.
namespace VisualsTest {

// An id whose bytes are all `fill` except the last, which is `n`.
inline Uuid idOf(std::uint8_t n, std::uint8_t fill = 0) {
    Uuid id;
    id.bytes.fill(fill);
    id.bytes[15] = n;
    return id;
}

// A track over [startBar, endBar) with its bass from `bassBar` and the same kick share in
// every bar.
inline ShowTrack trackOf(Uuid id, std::int64_t startBar, std::int64_t endBar, std::int64_t bassBar, float kick = 1.0f) {
    return ShowTrack(id, "Track " + id.text(), std::nullopt, std::nullopt, std::nullopt, startBar, endBar, bassBar, {},
                     std::vector<float>(static_cast<std::size_t>(endBar - startBar), kick));
}

// A sounding state at set time `seconds`, sampled at host time 100.
inline FeedState soundingAt(double seconds, std::optional<FeedLevels> levels = std::nullopt) {
    FeedState state;
    state.isSounding = true;
    state.currentTime = seconds;
    state.hostTime = 100;
    state.levels = levels;
    return state;
}

inline constexpr double stateHostTime = 100;

}  // namespace VisualsTest
