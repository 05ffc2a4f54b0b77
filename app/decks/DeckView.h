#pragma once

#include "app/decks/DeckFace.h"
#include "app/live/LiveMoment.h"
#include "app/timeline/TimelineClip.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class DeckOverview;

// One deck of the deck panel: the track its lane plays now or next, with a header (badge,
// title, sub-line, clock and state line), the overview with the played position over it, and
// the details row; a grey placeholder of the same shape while the lane has no clip. A click on
// the overview seeks to the same relative position of the clip, the deck's only action.
// Everything that moves with playback is a live view calling the deck's producers; the
// children are rebuilt only when `setInputs` brings a change. Main thread only.
class DeckView : public QWidget {
public:
    struct Inputs {
        int lane = 0;
        std::optional<TimelineClip> clip;      // absent when the lane has none
        DeckFace face;
        std::function<double()> time;          // the transport's position, set seconds
        std::function<std::optional<double>()> pending;  // the set time of a queued jump
        std::int64_t phraseBars = 8;
        std::function<void(double)> seek;      // moves the transport to set seconds
        LiveMomentProducer moment;             // gates the live views' refreshes
    };

    explicit DeckView(QWidget* parent = nullptr);
    ~DeckView() override;

    // Takes new inputs; rebuilds the children when lane, clip, face or phrase length differ
    // from the last ones (the producers are always taken and need no rebuild).
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    // How often the children were built (tests).
    int builds() const { return builds_; }

    // The overview's widget while a clip is shown, else null.
    DeckOverview* overview() const { return overview_; }
    // The set time a click at `x` on an overview `width` points wide seeks to.
    static double seekTime(const TimelineClip& clip, qreal x, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class OverviewArea;

    double time() const;
    bool sameShape(const Inputs& inputs) const;
    void rebuild();
    void buildPlaceholder();
    void buildDeck(const TimelineClip& clip);
    QWidget* header(const TimelineClip& clip);
    QWidget* overviewArea(const TimelineClip& clip);
    QWidget* details(const TimelineClip& clip);
    QWidget* barCount();
    QWidget* phraseCounter(bool labeled);

    Inputs inputs_;
    bool built_ = false;
    int builds_ = 0;
    QWidget* content_ = nullptr;
    DeckOverview* overview_ = nullptr;
};
