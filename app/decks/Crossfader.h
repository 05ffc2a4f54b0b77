#pragma once

#include "app/decks/Mix.h"
#include "app/live/LiveCanvas.h"
#include "app/live/LiveMoment.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class LiveTextView;

// The read-only crossfader at the foot of the mixer strip's transport column: a 10-point
// track showing where the running transition between the two decks stands and where its
// lows swap, over two small labels (the transition's bar count or the time to the next one,
// and the countdown to the low swap). It follows the transport through live views and
// redraws only when the `Mix` it shows changes. Main thread only.
class Crossfader : public QWidget {
public:
    explicit Crossfader(QWidget* parent = nullptr);

    // Run whenever the strip rebuilds: the set's clips in set order, the transport time in
    // set seconds and the moment producer of the live views.
    void setInputs(std::shared_ptr<const std::vector<TimelineClip>> clips, std::function<double()> time,
                   const LiveMomentProducer& moment);

    // Draws `mix` into a canvas of `size` (the height is taken as 10): the track, the
    // travelled part while mixing, the low-swap marker and the position marker over it.
    static void draw(const Mix& mix, QPainter& painter, QSizeF size);
    // The left edge of the 2-point position marker, kept inside the canvas.
    static double markerX(double width, double position);

    LiveCanvasView<Mix>& canvas() const { return *canvas_; }
    LiveTextView& progressLabel() const { return *progress_; }
    LiveTextView& detailLabel() const { return *detail_; }

private:
    LiveCanvasView<Mix>* canvas_;
    LiveTextView* progress_;
    LiveTextView* detail_;
};
