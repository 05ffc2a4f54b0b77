// Browsing the set library with a MIDI control: the track list's selection or the browsed set.
#include "app/midi/MIDIAction.h"

#include "app/document/SetDocument.h"
#include "app/library/SetLibraryModel.h"
#include "engine/MIDIControlMove.h"

#include <algorithm>
#include <cmath>

std::optional<std::int64_t> MIDIAction::index(std::optional<std::int64_t> current, const MIDIControlMove& move,
                                              std::int64_t count) {
    // Keeps `last` from becoming -1, which would give the clamps below an upper bound under their
    // lower one.
    if (count <= 0) return std::nullopt;
    const std::int64_t last = count - 1;
    if (const auto* to = std::get_if<MIDIControlMove::To>(&move.motion)) {
        // Of 5 items, position 0.7 gives 0.7 × 4 = 2.8 and so item 3.
        const double position = std::round(std::clamp(to->position, 0.0, 1.0) * double(last));
        return std::clamp<std::int64_t>(std::int64_t(position), 0, last);
    }
    const std::int64_t steps = std::get<MIDIControlMove::By>(move.motion).steps;
    // Zero steps count as backwards here and give the last item.
    if (!current) return steps > 0 ? 0 : last;
    // Far beyond either end is that end; the sum never leaves 64 bits.
    const std::int64_t reach = std::clamp<std::int64_t>(steps, -count, count);
    // From item 3 of 10, -50 steps are cut to -10, the sum is -7 and the result item 0.
    return std::clamp<std::int64_t>(*current + reach, 0, last);
}

void MIDIAction::browseLibrary(const MIDIControlMove& move, SetLibraryModel& library) {
    if (library.browsePane() == SetLibraryModel::BrowsePane::tracks) {
        SetDocument* document = library.browsed();
        if (document == nullptr) return;
        const std::vector<Track>& tracks = document->tracks();
        std::optional<std::int64_t> current;
        // Searched from the end, so the first hit is the highest selected track. Without a hit
        // `current` stays empty and `index` starts at one end of the list.
        for (std::size_t i = tracks.size(); i-- > 0;) {
            if (document->selection().count(tracks[i].id()) > 0) {
                current = std::int64_t(i);
                break;
            }
        }
        const std::optional<std::int64_t> next = index(current, move, std::int64_t(tracks.size()));
        // Replaces the whole selection; an empty track list gives no position and leaves it alone.
        if (next) document->setSelection({tracks[std::size_t(*next)].id()});
        return;
    }
    const std::vector<FileUrl> urls = library.setURLs();
    // The browsed index and the count must refer to the same list, since the result indexes
    // `urls`.
    const std::optional<std::int64_t> next = index(library.browsedSetIndex(), move, std::int64_t(urls.size()));
    if (next) library.browse(urls[std::size_t(*next)]);
}
