/*
 * Runs jobs in the order queued on one thread, which takes them from a mutex-guarded deque. The
 * blocking call builds on the queuing one and waits on a promise, which also carries an exception
 * from the job back to the caller.
 */
#include "engine/SerialQueue.h"

#include <pthread.h>

#include <future>

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), thread_([this](std::stop_token s) { run(s); }) {}

SerialQueue::~SerialQueue() {
    thread_.request_stop();
    wake_.notify_all();
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialQueue::sync(std::function<void()> job) {
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            job();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void SerialQueue::run(std::stop_token stop) {
    // Thread names are limited to 15 bytes.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // A stop request ends the wait, but jobs still queued are taken first.
            wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopped with nothing left to run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked, so the job may itself call async().
        job();
    }
}
