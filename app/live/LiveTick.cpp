#include "app/live/LiveTick.h"

#include "app/live/LiveView.h"

#include <QTimer>

#include <algorithm>

LiveTick::TimerFactory LiveTick::standardTimer() {
    return [](std::function<void()> fire) -> std::unique_ptr<QObject> {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(intervalMilliseconds);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fire));
        timer->start();
        return timer;
    };
}

LiveTick& LiveTick::shared() {
    // Never destroyed: views may unregister while the application object goes away.
    static LiveTick* const instance = new LiveTick;
    return *instance;
}

LiveTick::LiveTick(TimerFactory factory) : factory_(std::move(factory)) {}

LiveTick::~LiveTick() = default;

void LiveTick::setTimerFactory(TimerFactory factory) { factory_ = std::move(factory); }

void LiveTick::add(LiveView& view) {
    const bool known = std::any_of(views_.begin(), views_.end(), [&](const QPointer<LiveView>& held) { return held == &view; });
    if (!known) views_.emplace_back(&view);
    if (!timer_) timer_ = factory_([this] { tick(); });
}

void LiveTick::remove(LiveView& view) {
    std::erase_if(views_, [&](const QPointer<LiveView>& held) { return held.isNull() || held == &view; });
    if (!views_.empty() || !timer_) return;
    // The last view may go from inside a tick, that is from the timer's own signal: the
    // timer is stopped now and deleted once the signal has returned.
    QObject* timer = timer_.release();
    if (auto* qtimer = qobject_cast<QTimer*>(timer)) qtimer->stop();
    timer->deleteLater();
}

std::size_t LiveTick::viewCount() const {
    return std::size_t(std::count_if(views_.begin(), views_.end(), [](const QPointer<LiveView>& held) { return !held.isNull(); }));
}

void LiveTick::tick() {
    // A snapshot: a refresh may show or hide other live views.
    const std::vector<QPointer<LiveView>> snapshot = views_;
    for (const QPointer<LiveView>& view : snapshot) {
        if (!view) continue;
        if (!view->moment) {
            view->refresh();
            continue;
        }
        const LiveMoment now = view->moment();
        if (view->updatedMoment && *view->updatedMoment == now) continue;
        view->updatedMoment = now;
        view->refresh();
    }
}
