#pragma once

#include "set/SetEntry.h"
#include "set/SetLayout.h"
#include "set/SwapBand.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A planned set layout together with what the planner carried from each entry into the next,
// so that after a change of a few entries (a track analysed, added, removed or edited) the set
// is planned again only from just before the change until the plan meets the old one again;
// from there the old entries keep their plan, moved by whole bars. The result is exactly what
// `SetLayout::planned` gives for the new entries. A value; the layout is shared, never changed.
class SetPlan {
public:
    // What the planner reads of the set: `count` entries in set order, each with what is known
    // of its track. Called only for the entries planned.
    struct Source {
        std::size_t count = 0;
        std::function<const SetEntry&(std::size_t index)> entry;
        std::function<SetLayout::TrackInfo(std::size_t index)> track;
    };

    // Plans the whole set, as `SetLayout::planned` does.
    static SetPlan planned(double bpm, const Source& source, std::int64_t phraseBars, const SwapBands& swapBands);

    // Plans again after the entries [from, end) of `source` took the place of the entries
    // [from, previousEnd) this plan was made from, every other entry (and what is known of its
    // track) unchanged and in the same order, and the tempo, phrase length and swap bands the
    // same. Out-of-range positions plan the whole set.
    SetPlan replanned(const Source& source, std::size_t from, std::size_t previousEnd, std::size_t end) const;

    const SetLayout& layout() const { return *layout_; }
    const std::shared_ptr<const SetLayout>& sharedLayout() const { return layout_; }
    double bpm() const { return layout_->bpm; }
    std::int64_t phraseBars() const { return phraseBars_; }
    const SwapBands& swapBands() const { return swapBands_; }

    // What the planning of one entry passes on to the next entry that sounds: the length of
    // the transition into it and its cue in.
    struct Carried {
        std::int64_t length = 0;
        std::int64_t cueIn = 0;
        bool operator==(const Carried&) const = default;
    };

private:
    SetPlan() = default;
    class Planner;

    std::shared_ptr<const SetLayout> layout_;
    // What was carried into each entry (none for the first that sounds, for one that does not
    // sound, and after pieces of one split file).
    std::vector<std::optional<Carried>> carried_;
    std::int64_t phraseBars_ = 1;
    SwapBands swapBands_;
};
