#pragma once

#include "app/document/Track.h"
#include "app/timeline/TimelineClip.h"
#include "set/SetLayout.h"

#include <vector>

// The one builder of timeline clips, for the timeline, the decks and the mixer.
namespace TimelineClips {

// One clip per entry of `layout`, in entry order, entry i paired with `tracks[i]` (by
// position, never by id; the layout is planned from exactly these tracks). Should the lists
// differ in length, clips are built for the common prefix only, so no entry is ever shown
// with another entry's track. Each clip shares its track's analysis, so a rebuild after an
// edit copies no waveform. Pure; `layout.bpm` is positive.
std::vector<TimelineClip> clips(const SetLayout& layout, const std::vector<Track>& tracks);

// The same clips, written over `into`: the clips already there are assigned to, so their
// strings' storage and the vector's are used again. For a window that makes every clip of a
// large set again on each analysis result, that is no fresh memory for any of them.
void fill(std::vector<TimelineClip>& into, const SetLayout& layout, const std::vector<Track>& tracks);

}  // namespace TimelineClips
