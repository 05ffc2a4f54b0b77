#pragma once

#include "app/live/LiveTick.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

// Puts a timer into the shared tick that never fires, for as long as it lives: the cases step
// the tick themselves (`tick()`), so nothing depends on the clock. Counts the timers made.
class ManualLiveTick {
public:
    ManualLiveTick() {
        LiveTick::shared().setTimerFactory([this](std::function<void()>) {
            ++timersMade;
            return std::make_unique<QObject>();
        });
    }
    ~ManualLiveTick() { LiveTick::shared().setTimerFactory(LiveTick::standardTimer()); }
    ManualLiveTick(const ManualLiveTick&) = delete;
    ManualLiveTick& operator=(const ManualLiveTick&) = delete;

    static void tick(int times = 1) {
        for (int i = 0; i < times; ++i) LiveTick::shared().tick();
    }
    // Delivers posted paints and layout requests.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    int timersMade = 0;
};

class LiveTickTest : public ::testing::Test {
protected:
    static void tick(int times = 1) { ManualLiveTick::tick(times); }
    static void settle() { ManualLiveTick::settle(); }

    ManualLiveTick live;
    int& timersMade = live.timersMade;
};

// Counts the events of one type that reach a watched object.
class EventCounter : public QObject {
public:
    EventCounter(QObject& watched, QEvent::Type type) : type_(type) { watched.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count;
        return false;
    }

private:
    QEvent::Type type_;
};
