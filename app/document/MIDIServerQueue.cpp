#include "app/document/MIDIServerQueue.h"

#include "config/MainThread.h"

#include <QCoreApplication>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The queue's thread and what it shares with the main thread. The thread holds it too, so a
// thread left to finish alone never reaches a queue that is gone.
struct MIDIServerQueue::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;  // under mutex
    bool ending = false;                     // under mutex: end once the jobs are done
    // When the job under way began (steady-clock nanoseconds), 0 between jobs.
    std::atomic<std::int64_t> busySince{0};

    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void run() {
        pthread_setname_np(pthread_self(), "Ravelmint MIDI");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return ending || !jobs.empty(); });
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            busySince.store(now());
            job();
            busySince.store(0);
        }
    }
};

MIDIServerQueue& MIDIServerQueue::shared() {
    // Never destroyed: its thread may be held inside the server at exit.
    static auto* queue = new MIDIServerQueue();
    return *queue;
}

MIDIServerQueue::MIDIServerQueue(double answerSeconds, QObject* parent)
    : QObject(parent), worker_(std::make_shared<Worker>()), answerSeconds_(answerSeconds) {
    std::thread([worker = worker_] { worker->run(); }).detach();
    watch_.setInterval(std::chrono::milliseconds(100));
    connect(&watch_, &QTimer::timeout, this, &MIDIServerQueue::check);
}

MIDIServerQueue::~MIDIServerQueue() {
    // What was handed in still runs (a client still closes); nothing comes back.
    std::lock_guard lock(worker_->mutex);
    worker_->ending = true;
    worker_->wake.notify_one();
}

QString MIDIServerQueue::notAnsweringText() {
    return QCoreApplication::translate("MIDIServerQueue", "The JACK server does not answer.");
}

void MIDIServerQueue::run(std::function<void()> work) { hand(std::move(work), [] {}); }

void MIDIServerQueue::hand(std::function<void()> work, std::function<void()> done) {
    ++outstanding_;
    watch_.start();
    const QPointer<MIDIServerQueue> self(this);
    std::lock_guard lock(worker_->mutex);
    worker_->jobs.push_back([work = std::move(work), done = std::move(done), self]() mutable {
        work();
        MainThread::post([done = std::move(done), self] {
            if (!self) return;
            --self->outstanding_;
            self->check();
            done();
        });
    });
    worker_->wake.notify_one();
}

void MIDIServerQueue::check() {
    const std::int64_t since = worker_->busySince.load();
    const bool held = since != 0 && double(Worker::now() - since) / 1e9 >= answerSeconds_;
    if (outstanding_ == 0) watch_.stop();
    if (held == !answers_) return;
    answers_ = !held;
    emit answersChanged();
}
