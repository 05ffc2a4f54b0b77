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
// with another entry's track. Pure; `layout.bpm` is positive.
std::vector<TimelineClip> clips(const SetLayout& layout, const std::vector<Track>& tracks);
// The same clips, sharing the analysis of a clip in `previous` (by entry id) wherever it
// equals the track's, so a rebuild after an edit copies no unchanged waveform.
std::vector<TimelineClip> clips(const SetLayout& layout, const std::vector<Track>& tracks,
                                const std::vector<TimelineClip>& previous);

}  // namespace TimelineClips
