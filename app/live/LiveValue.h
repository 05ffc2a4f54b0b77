#pragma once

#include "app/live/LiveView.h"

#include <functional>
#include <optional>

// A live view that computes a value and hands it to a consumer when it differs from the
// value handed over last (to feed a panel's own state, such as what a deck face shows). It
// draws nothing and has no size of its own.
template <typename Value>
class LiveValueView : public LiveView {
public:
    using LiveView::LiveView;

    std::function<Value()> value;
    std::function<void(const Value&)> changed;
    // The value last handed to `changed`; kept across wrapper updates.
    std::optional<Value> last;

    void refresh() override {
        if (!value) return;
        Value now = value();
        if (last && *last == now) return;
        last = std::move(now);
        // A copy: the consumer may rebuild the panel, which hands this view a new consumer.
        const auto consumer = changed;
        const Value handed = *last;
        if (consumer) consumer(handed);
    }
};

// What a panel places for a live value, rebuilt freely: `make` creates the view, `update`
// (run whenever the panel rebuilds) hands it the producers. An update does not refresh at
// once; the next tick, at most 50 ms later, does.
template <typename Value>
struct LiveValue {
    std::function<Value()> value;
    std::function<void(const Value&)> changed;

    LiveValueView<Value>* make(QWidget* parent) const {
        auto* view = new LiveValueView<Value>(parent);
        view->setGeometry(0, 0, 0, 0);
        return view;
    }

    void update(LiveValueView<Value>& view, const LiveMomentProducer& moment) const {
        view.moment = moment;
        view.updatedMoment.reset();
        view.value = value;
        view.changed = changed;
    }
};
