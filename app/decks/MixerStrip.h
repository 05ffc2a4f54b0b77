#pragma once

#include "app/live/LiveMoment.h"
#include "app/timeline/TimelineClip.h"
#include "set/SetLayout.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class Crossfader;
class LiveTextView;
class SetDocument;
class SetProgress;
class TempoControl;

// The fixed-width strip between the two decks: back to start, play and pause, a large clock
// with a detail line (the time left and which track plays, or the main player's time in
// monitor mode), a headphones badge while monitor mode is on, the set progress, the
// crossfader and, beside a hairline, the set tempo. Everything that moves with the music is
// drawn by live views, so the strip itself changes only when the document's playing or
// monitoring state or its inputs change. It acts on the document only through
// `togglePlayback()` and `seek(0)`; the tempo control through its own steps. Main thread only.
class MixerStrip : public QWidget {
public:
    static constexpr int stripWidth = 400;

    // What the panel that holds the strip hands it, again whenever the set changes. The layout
    // and the clips are shared, not copied: the panel and the timeline hold the same ones.
    struct Inputs {
        std::shared_ptr<const SetLayout> layout;                 // the layout the transport plays; none: empty
        std::shared_ptr<const std::vector<TimelineClip>> clips;  // its clips in set order; none: no clips
        std::function<double()> time;  // the transport time in set seconds; empty: the document's
    };

    // The play and pause button: filled with the accent while the transport plays, else an
    // outline of it.
    class PlayButton : public QAbstractButton {
    public:
        explicit PlayButton(QWidget* parent);
        void setState(bool playing, const QColor& accent);
        bool isPlaying() const { return playing_; }
        QColor accent() const { return accent_; }
        QString symbol() const;
        QSize sizeHint() const override { return {76, 40}; }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        bool playing_ = false;
        QColor accent_;
    };

    // `moment` is the live views' moment producer (`liveMoment(document)` under the decks).
    MixerStrip(SetDocument& document, LiveMomentProducer moment, QWidget* parent = nullptr);
    ~MixerStrip() override;

    void setInputs(Inputs inputs);
    // The layout and the clips the strip shows, as last handed over.
    const std::shared_ptr<const SetLayout>& shownLayout() const { return layout_; }
    const std::shared_ptr<const std::vector<TimelineClip>>& shownClips() const { return clips_; }

    // How the strip reads the document's monitor mode: the document's own `monitorMode`
    // unless replaced (tests without a monitor output stand in for it). Rebuilds the strip.
    void setMonitorModeSource(std::function<bool(const SetDocument&)> isOn);

    SetDocument* document() const { return document_; }
    // The detail line at `time`: "Main m:ss" in monitor mode, else "-m:ss" left, followed by
    // " · track i of n" while a clip plays at that time.
    QString clockDetail(double time) const;

    PlayButton& playButton() const { return *play_; }
    QAbstractButton& backButton() const { return *back_; }
    QWidget& monitorBadge() const { return *badge_; }
    LiveTextView& clock() const { return *clock_; }
    LiveTextView& detail() const { return *detail_; }
    SetProgress& progress() const { return *progress_; }
    Crossfader& crossfader() const { return *crossfader_; }
    TempoControl& tempoControl() const { return *tempo_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Re-reads the document's playing and monitoring state and hands the live views their
    // producers again.
    void rebuild();
    double time() const;
    bool monitoring() const;

    QPointer<SetDocument> document_;
    LiveMomentProducer moment_;
    std::shared_ptr<const SetLayout> layout_;
    std::shared_ptr<const std::vector<TimelineClip>> clips_;
    std::function<double()> time_;
    std::function<bool(const SetDocument&)> monitorMode_;

    QWidget* column_;
    QAbstractButton* back_;
    PlayButton* play_;
    QWidget* badge_;
    LiveTextView* clock_;
    LiveTextView* detail_;
    SetProgress* progress_;
    Crossfader* crossfader_;
    TempoControl* tempo_;
};
