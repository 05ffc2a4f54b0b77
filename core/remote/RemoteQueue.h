#pragma once

#include "config/Uuid.h"

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

// Where a track the phone asks to play next goes in the loaded set: directly behind the tracks
// queued earlier that still wait in an unbroken run behind the last sounding track, so that
// several requests line up in the order they were made. The remote control keeps one for the
// application's whole run. Main thread; no locking.
struct RemoteQueue {
    // Tracks queued from the phone that have not been passed over yet. Ids of another set may
    // stay here; they match nothing and fall out at the next successful call.
    std::set<Uuid> waiting;

    // The position in `order` (the loaded set's track ids in set order) in front of which
    // `track` should move, `order.size()` for the end of the set, or nothing for no move.
    // Nothing when `track` sounds itself or no id of `order` is in `sounding`; then `waiting`
    // stays as it is. Otherwise `waiting` becomes the run of waiting tracks directly behind the
    // last sounding track (up to `track` itself) plus `track`.
    std::optional<std::size_t> destination(const Uuid& track, const std::vector<Uuid>& order,
                                           const std::set<Uuid>& sounding);

    bool operator==(const RemoteQueue&) const = default;
};
