#pragma once

#include "analysis/TrackAnalysis.h"
#include "app/timeline/TimelineClip.h"

#include <QPainter>
#include <QWidget>

#include <optional>
#include <vector>

// The small picture of the track on a deck: the part that plays in the set, cue-in at the left
// edge and cue-out at the right, with its three-band waveform, its sections as a strip along
// the bottom and its transitions as lighter bands under a deck-colour bar. Nothing on it moves
// with playback; it repaints only when `sameLook` says the clip changed, and paints a picture
// it keeps for the last clips drawn (a deck rebuilt for a new set tempo shows the same one).
// Main thread only.
class DeckOverview : public QWidget {
public:
    // A closed range of track bars.
    struct Region {
        double lower = 0;
        double upper = 0;
        bool operator==(const Region&) const = default;
    };

    explicit DeckOverview(QWidget* parent = nullptr);

    // Shows `clip`; repaints only when it does not look the same as the clip shown.
    void setClip(const TimelineClip& clip);
    const std::optional<TimelineClip>& clip() const { return clip_; }

    // Equal placement, next placement, bar duration, lane and beat grid (or both without
    // analysis): the clips draw alike. Titles, keys, sections and waveforms take no part, so a
    // re-analysis with an unchanged grid does not repaint.
    static bool sameLook(const TimelineClip& a, const TimelineClip& b);
    // The incoming transition (not for the set's first clip, at least one bar), then the
    // outgoing one (a next entry overlapping at least one bar).
    static std::vector<Region> transitionRegions(const TimelineClip& clip);
    // The whole overview of `clip` on a canvas of `size`.
    static void draw(QPainter& painter, const TimelineClip& clip, const QSizeF& size);
    // The waveform of the clip's cue range into `area` (which starts at x 0), one column per
    // whole point; nothing below two columns, without points or without a usable tempo.
    static void drawWaveform(QPainter& painter, const TrackAnalysis& analysis, const TimelineClip& clip, const QRectF& area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<TimelineClip> clip_;
};
