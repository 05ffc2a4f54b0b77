#include "app/document/MIDIServerQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace {

// Steady-clock nanoseconds.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

namespace {

std::atomic<MIDIServerQueue*> made{nullptr};

}  // namespace

MIDIServerQueue& MIDIServerQueue::shared() {
    // Never destroyed: its thread may be held inside the server at exit.
    static auto* queue = [] {
        auto* first = new MIDIServerQueue();
        made.store(first);
        return first;
    }();
    return *queue;
}

void MIDIServerQueue::finishCalls(double seconds) {
    MIDIServerQueue* queue = made.load();
    if (!queue) return;
    {
        std::lock_guard lock(queue->handing_);
        queue->ending_ = true;
    }
    // The results already posted: their owners take them, or let go of their clients
    // through the queue, before the wait below.
    QCoreApplication::sendPostedEvents(queue, QEvent::MetaCall);
    // Calls run in order: once this one runs, every call before it has returned.
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> finished = reached->get_future();
    queue->calls_.async([reached] { reached->set_value(); });
    finished.wait_for(std::chrono::duration<double>(seconds));
}

MIDIServerQueue::MIDIServerQueue() {
    watch_.setInterval(std::chrono::milliseconds(100));
    connect(&watch_, &QTimer::timeout, this, &MIDIServerQueue::check);
}

QString MIDIServerQueue::notAnsweringText() {
    return QCoreApplication::translate("MIDIServerQueue", "The JACK server does not answer.");
}

void MIDIServerQueue::run(std::function<void()> work) { hand(std::move(work), [] {}); }

void MIDIServerQueue::hand(std::function<void()> work, std::function<void()> done) {
    ++outstanding_;
    watch_.start();
    calls_.async([this, work = std::move(work), done = std::move(done)]() mutable {
        busySince_.store(now());
        work();
        // Not busy before the result is handed over: its check must not still see a long call
        // running, or the queue would stay "not answering" with nothing left to watch.
        busySince_.store(0);
        std::lock_guard lock(handing_);
        // The main thread runs no more results: what this call made goes with this job, here.
        if (ending_) return;
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                --outstanding_;
                check();
                done();
            },
            Qt::QueuedConnection);
    });
}

void MIDIServerQueue::check() {
    const std::int64_t since = busySince_.load();
    const bool held = since != 0 && double(now() - since) / 1e9 >= answerSeconds;
    if (outstanding_ == 0) watch_.stop();
    if (held == !answers_) return;
    answers_ = !held;
    emit answersChanged();
}
