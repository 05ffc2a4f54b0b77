#pragma once

#include "app/live/LiveView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QSizeF>

#include <functional>
#include <optional>

// A live view that draws a model computed from its size: a refresh redraws only when the
// model differs from the one drawn last; every resize redraws. The whole view is drawn on
// every paint, in widget coordinates (origin top left).
template <typename Model>
class LiveCanvasView : public LiveView {
public:
    using LiveView::LiveView;

    std::function<Model(QSizeF)> model;
    std::function<void(const Model&, QPainter&, QSizeF)> render = [](const Model&, QPainter&, QSizeF) {};
    // The model last drawn.
    std::optional<Model> drawn;

    // Forgets the drawn model and schedules a paint.
    void redraw() {
        drawn.reset();
        QWidget::update();
    }

    void refresh() override {
        if (!model) return;
        if (drawn && *drawn == model(QSizeF(size()))) return;
        QWidget::update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!model) return;
        const QSizeF bounds(size());
        drawn = model(bounds);
        QPainter painter(this);
        if (render) render(*drawn, painter, bounds);
    }

    void resizeEvent(QResizeEvent* event) override {
        LiveView::resizeEvent(event);
        redraw();
    }
};

// What a panel places for a live drawing: `make` creates the view, `update` (run whenever
// the panel rebuilds) hands it the model and the drawing and redraws it.
template <typename Model>
struct LiveCanvas {
    std::function<Model(QSizeF)> model;
    std::function<void(const Model&, QPainter&, QSizeF)> draw;

    LiveCanvasView<Model>* make(QWidget* parent) const {
        auto* view = new LiveCanvasView<Model>(parent);
        view->setGeometry(0, 0, 0, 0);
        return view;
    }

    void update(LiveCanvasView<Model>& view, const LiveMomentProducer& moment) const {
        view.moment = moment;
        view.updatedMoment.reset();
        view.model = model;
        view.render = draw ? draw : [](const Model&, QPainter&, QSizeF) {};
        view.redraw();
    }
};
