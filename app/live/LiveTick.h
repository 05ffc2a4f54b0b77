#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class LiveView;

// The one shared refresh of the live views: a repeating 50 ms timer on the main thread that
// exists only while at least one live view is shown. On each firing every registered view
// whose moment changed (or that has no moment producer) is refreshed; the views decide
// themselves whether anything needs drawing. Views are held weakly, so the timer keeps no
// view alive. Main thread only.
class LiveTick {
public:
    static constexpr int intervalMilliseconds = 50;

    // Makes a started repeating timer that calls `fire` on the main thread until it is
    // destroyed. The application's is a `QTimer`, which keeps firing while a menu is open, a
    // control is tracked or a modal dialog runs (they all run the main thread's event loop);
    // tests put in one that never fires and call `tick()` themselves.
    using TimerFactory = std::function<std::unique_ptr<QObject>(std::function<void()> fire)>;
    static TimerFactory standardTimer();

    // The application's one instance, made on first use with the standard timer.
    static LiveTick& shared();

    explicit LiveTick(TimerFactory factory = standardTimer());
    ~LiveTick();
    LiveTick(const LiveTick&) = delete;
    LiveTick& operator=(const LiveTick&) = delete;

    // The maker of the next timer; a running timer is kept.
    void setTimerFactory(TimerFactory factory);

    // Registers a view (again: nothing changes); starts the timer when none runs.
    void add(LiveView& view);
    // Unregisters a view; stops the timer when no registered view is left alive.
    void remove(LiveView& view);

    // One firing: refreshes the registered views whose moment changed, in registration order.
    void tick();

    // The running timer, null while no view is registered.
    const QObject* timer() const { return timer_.get(); }
    // The registered views still alive.
    std::size_t viewCount() const;

private:
    TimerFactory factory_;
    std::vector<QPointer<LiveView>> views_;
    std::unique_ptr<QObject> timer_;
};
