#pragma once

#include "app/live/LiveCanvas.h"
#include "app/live/LiveMoment.h"
#include "set/SetLayout.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;

// The thin bar in the mixer strip's transport column that shows the whole set as a row of
// track segments, how much of it has been played and where the transport is, over "SET" and
// the set's length. The bar follows the transport through a live canvas and redraws only when
// the played width changes. Main thread only.
class SetProgress : public QWidget {
public:
    explicit SetProgress(QWidget* parent = nullptr);

    // Run whenever the strip rebuilds: the layout the transport plays, the transport time in
    // set seconds and the moment producer of the live views.
    void setInputs(std::shared_ptr<const SetLayout> layout, std::function<double()> time, const LiveMomentProducer& moment);

    // The layout's length in seconds.
    static double duration(const SetLayout& layout);
    // The played width in points of a bar `width` wide at `time`; 0 … width.
    static double played(double width, double time, double duration);

    // One track's segment, from its entry's start to one point before the next entry's start.
    struct Segment {
        double x0 = 0;
        double x1 = 0;
        bool operator==(const Segment&) const = default;
    };
    // The segments wide enough to draw, in set order, for a bar `width` wide.
    static std::vector<Segment> segments(const SetLayout& layout, double width);
    // Draws the segments, their played parts up to `played` and the playhead.
    static void draw(const SetLayout& layout, double played, QPainter& painter, QSizeF size);

    LiveCanvasView<double>& canvas() const { return *canvas_; }
    // The length under the bar, as shown.
    QString lengthText() const;

private:
    LiveCanvasView<double>* canvas_;
    QLabel* length_;
};
