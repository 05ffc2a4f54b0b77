#pragma once

#include "app/document/Track.h"
#include "config/Uuid.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// An import held back until the user answers the duplicates question: every new track (tags
// already read), the ids of those that duplicate a track of the set or an earlier file of the
// import, the insert position asked for (absent: the end of the set), and which of the
// duplicates only repeat an earlier new track, so the question can say how many the set holds.
struct PendingImport {
    std::vector<Track> tracks;
    std::set<Uuid> duplicates;
    std::optional<std::int64_t> index;
    std::set<Uuid> repeats;  // of `duplicates`, those that match no track of the set

    // The import of `fresh` (tags read) into a set holding `present`, held back when any new
    // track duplicates a track of the set or an earlier one of `fresh` (`DuplicateSongs`);
    // nullopt, `fresh` left as it was, when none does. The held import takes `fresh` over.
    static std::optional<PendingImport> holding(std::vector<Track>& fresh, const std::vector<Track>& present,
                                                std::optional<std::int64_t> index);

    // How many of `duplicates` are tracks the set holds already.
    std::size_t inSet() const { return duplicates.size() - repeats.size(); }
};
