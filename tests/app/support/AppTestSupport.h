#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

namespace AppTest {

// Runs the Qt event loop (and so the main-thread jobs) until `condition` holds or `seconds`
// have passed; the condition is asked once more at the end.
inline bool processUntil(const std::function<bool()>& condition, double seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the event loop for `seconds`.
inline void processFor(double seconds) {
    processUntil([] { return false; }, seconds);
}

}  // namespace AppTest
