#pragma once

#include "app/document/Track.h"
#include "config/Uuid.h"

#include <optional>
#include <set>
#include <vector>

// An import held back until the user answers the duplicates question: every new track (tags
// already read), the ids of those that duplicate a track of the set or an earlier file of the
// import, and the insert position asked for (absent: the end of the set).
struct PendingImport {
    std::vector<Track> tracks;
    std::set<Uuid> duplicates;
    std::optional<std::int64_t> index;
};
