#pragma once

#include "CanvasFixture.h"

#include "set/SetLayout.h"

#include <map>
#include <utility>
#include <vector>

namespace CanvasFixture {

// The canvas's host over the real set model: the user's entries, planned by the planner into
// clips; live edits and committed edits applied to the entries (the clips handed back at
// once, as the window does), and every callback recorded.
struct SetHost {
    TestCanvas& canvas;
    std::vector<SetEntry> entries;
    std::map<Uuid, std::shared_ptr<TrackAnalysis>> analyses;
    double bpm = 120;  // 2-second bars

    std::vector<ArrangementEdit> edits;
    std::vector<std::pair<ArrangementEdit, bool>> liveEdits;  // with the continuing flag
    std::vector<std::pair<TimelineCanvas::IDs, std::optional<Uuid>>> moves;
    std::vector<double> seeks;
    std::vector<std::pair<Uuid, std::optional<Uuid>>> touched;
    std::vector<TimelineCanvas::IDs> selections;
    std::vector<std::pair<Uuid, std::int64_t>> splits;
    std::vector<Uuid> previews;
    std::vector<TimelineCanvas::IDs> removals;
    std::vector<QList<QUrl>> revealed;
    bool monitorOutput = true;
    // When false, edits are recorded but the set stays as it is (the host's update is late).
    bool applies = true;

    // Tracks cued to their first `lengthBars` bars of twice as many analysed ones (room to
    // move and trim), with the given overlaps into them (the first's is ignored).
    SetHost(TestCanvas& c, const std::vector<Track>& tracks) : canvas(c) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = FileUrl::fromPath("/music/track" + std::to_string(i) + ".flac");
            entry.cueInBar = 0;
            entry.cueOutBar = tracks[i].lengthBars;
            entry.overlapBars = tracks[i].overlapBars;
            entry.fadeInBars = 0;
            entry.fadeOutBars = 0;
            analyses[entry.id] = analysis(tracks[i].lengthBars * 2);
            entries.push_back(entry);
        }
        canvas.onEdit = [this](const ArrangementEdit& edit) {
            edits.push_back(edit);
            if (applies) apply(edit);
        };
        canvas.onLiveEdit = [this](const ArrangementEdit& edit, bool continuing) {
            liveEdits.emplace_back(edit, continuing);
            if (applies) apply(edit);
        };
        canvas.arrange = [this](const ArrangementEdit& edit) {
            std::vector<SetEntry> edited = entries;
            edit.apply(edited);
            return clipsFor(edited);
        };
        canvas.onMove = [this](const TimelineCanvas::IDs& ids, std::optional<Uuid> before) { moves.emplace_back(ids, before); };
        canvas.onSeek = [this](double time) { seeks.push_back(time); };
        canvas.onTouchTransition = [this](const Uuid& id, std::optional<Uuid> incoming) { touched.emplace_back(id, incoming); };
        canvas.onSelect = [this](const TimelineCanvas::IDs& ids) {
            selections.push_back(ids);
            canvas.setSelectedIDs(ids);
        };
        canvas.onSplit = [this](const Uuid& id, std::int64_t bar) { splits.emplace_back(id, bar); };
        canvas.onPreview = [this](const Uuid& id) { previews.push_back(id); };
        canvas.onRemove = [this](const TimelineCanvas::IDs& ids) { removals.push_back(ids); };
        canvas.revealFiles = [this](const QList<QUrl>& files) { revealed.push_back(files); };
        canvas.hasMonitorOutput = [this] { return monitorOutput; };
        canvas.setClips(clipsFor(entries));
    }

    SetLayout layout(const std::vector<SetEntry>& of) const {
        SetLayout::Tracks tracks;
        for (const auto& [id, a] : analyses) tracks[id] = SetLayout::TrackInfo{a.get(), a->duration};
        return SetLayout::planned(bpm, of, tracks, 8, SwapBands{SwapBand::low});
    }
    std::vector<TimelineClip> clipsFor(const std::vector<SetEntry>& of) const {
        const SetLayout planned = layout(of);
        std::vector<TimelineClip> result;
        for (std::size_t i = 0; i < planned.entries.size(); ++i) {
            TimelineClip clip;
            clip.placed = planned.entries[i];
            if (i + 1 < planned.entries.size()) clip.next = planned.entries[i + 1];
            clip.barDuration = planned.barDuration();
            clip.isFirst = i == 0;
            clip.lane = static_cast<int>(i % 2);
            clip.analysis = analyses.at(clip.placed.id);
            result.push_back(clip);
        }
        return result;
    }
    void apply(const ArrangementEdit& edit) {
        edit.apply(entries);
        canvas.setClips(clipsFor(entries));
    }
    const PlacedEntry& placed(std::size_t index) const { return canvas.clips()[index].placed; }
    Uuid id(std::size_t index) const { return entries[index].id; }
};

}  // namespace CanvasFixture
