#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class SetDocument;

// Keeps a set document's view of playback current: every 0.1 s it samples the positions of
// the document's players and calls the document's `playbackTick()` when they differ from the
// previous sample, and once when it starts. So the document's work happens only while
// something moves, never more than ten times a second. Main thread.
class PlaybackTicker : public QObject {
public:
    // What is sampled; compared field by field.
    struct Position {
        double playhead = 0;                   // the main player's position in seconds
        std::optional<double> monitorHead;     // the monitor head's bar, absent without one
        bool isMonitoring = false;             // the monitor head plays
        bool isPreparing = false;              // the transport waits, silent (a hold stops the clock)
        bool operator==(const Position&) const = default;
    };

    static constexpr int intervalMilliseconds = 100;

    // Drives `document`'s ticks.
    explicit PlaybackTicker(SetDocument* document, QObject* parent = nullptr);
    // Samples with `sample` and ticks with `tick` (tests, other drivers).
    PlaybackTicker(std::function<Position()> sample, std::function<void()> tick, QObject* parent = nullptr);

    // The position of `document`'s players now.
    static Position position(const SetDocument& document);

    // Ticks once and starts sampling; a running ticker is left as it is.
    void start();
    void stop();
    bool isRunning() const { return timer_.isActive(); }
    // One sample: ticks when the position changed.
    void sample();
    const QTimer& timer() const { return timer_; }

private:
    std::function<Position()> sample_;
    std::function<void()> tick_;
    std::optional<Position> last_;
    QTimer timer_;
};
