#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A serial queue: runs the jobs given to it one at a time, in order, on its own named thread.
// Destroying it runs the jobs already queued, then ends the thread.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues the job and returns at once.
    void async(std::function<void()> job);
    // Queues the job and waits until it has run. Must not be called from a job of this queue.
    void sync(std::function<void()> job);

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::string name_;
    std::jthread thread_;
};
