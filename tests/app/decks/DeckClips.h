#pragma once

#include "analysis/TrackAnalysis.h"
#include "app/timeline/TimelineClip.h"
#include "config/Uuid.h"

#include <cstdint>
#include <memory>
#include <vector>

// Timeline clips for deck tests, placed as the planner places them: each entry starts where
// the previous one ends less its own overlap, lanes alternate, and every clip knows the next
// entry. Two seconds per bar (120 BPM).
namespace DeckClips {

constexpr double barDuration = 2.0;

struct Spec {
    std::int64_t lengthBars = 64;
    std::int64_t overlapBars = 0;  // with the entry before
    std::int64_t cueInBar = 0;
};

inline std::vector<TimelineClip> set(const std::vector<Spec>& specs, double bar = barDuration) {
    std::vector<TimelineClip> clips;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const Spec& spec = specs[i];
        if (i > 0) start += specs[i - 1].lengthBars - spec.overlapBars;
        TimelineClip clip;
        clip.placed.id = Uuid::random();
        clip.placed.startBar = start;
        clip.placed.cueInBar = spec.cueInBar;
        clip.placed.cueOutBar = spec.cueInBar + spec.lengthBars;
        clip.placed.overlapBars = i == 0 ? 0 : spec.overlapBars;
        clip.placed.barCount = clip.placed.cueOutBar;
        clip.barDuration = bar;
        clip.isFirst = i == 0;
        clip.lane = static_cast<int>(i % 2);
        clip.title = QStringLiteral("Track %1").arg(i + 1);
        clip.setBPM = 240 / bar;
        clips.push_back(clip);
    }
    for (std::size_t i = 0; i + 1 < clips.size(); ++i) clips[i].next = clips[i + 1].placed;
    return clips;
}

// The set time `bars` bars after the clip's start.
inline double at(const TimelineClip& clip, double bars) {
    return clip.barDuration * (static_cast<double>(clip.placed.startBar) + bars);
}

// An analysis with `sections` and the grid's phrase offset.
inline std::shared_ptr<const TrackAnalysis> analysis(std::vector<Section> sections, std::int64_t phraseOffset = 0) {
    auto analysis = std::make_shared<TrackAnalysis>();
    analysis->grid.bpm = 120;
    analysis->grid.phraseOffsetBars = phraseOffset;
    analysis->sections = std::move(sections);
    return analysis;
}

}  // namespace DeckClips
