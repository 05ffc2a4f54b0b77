#pragma once

#include "app/live/LiveMoment.h"

#include <QWidget>

#include <optional>

// The base of the views that show values changing while a set plays (clocks, counters, the
// crossfader, the set progress). While the view is shown it is registered with
// `LiveTick::shared()`, which refreshes it on each tick when its moment changed; showing it
// also refreshes it at once. It never takes mouse events: clicks and hovers reach the
// widgets beneath it. Main thread only.
class LiveView : public QWidget {
public:
    explicit LiveView(QWidget* parent = nullptr);
    ~LiveView() override;

    // The producer of the moment that gates refreshes; empty: refreshed on every tick.
    LiveMomentProducer moment;
    // The moment of the last refresh the tick made; cleared by every wrapper update, so the
    // next tick refreshes the view even when the moment stands still.
    std::optional<LiveMoment> updatedMoment;

    // The refresh: recompute what the view shows and redraw only when that changed.
    virtual void refresh() {}

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};
